// The HTTP transport: one request with redirects followed, proxies, TLS trust and time limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/writer.h"
#include "client/body.h"
#include "client/context.h"
#include "client/failure.h"
#include "client/limit.h"
#include "client/observer.h"

namespace corvane::client {

class Exchanger;

/// One request as the caller sees it; redirects are the transport's business.
struct Request {
  std::string method;  ///< upper case: "GET", "POST", "PATCH", "DELETE", "HEAD"
  std::string url;     ///< absolute; sent exactly as given
  /// Sent in this order. "Authorization" is dropped once a redirect leaves the first host and
  /// its subdomains or goes from https to http; "Content-Type" goes when the body is dropped.
  std::vector<std::pair<std::string, std::string>> headers;
  BodySource* body = nullptr;  ///< nullptr: no body
  Limit limit = Limit::kWholeRequest;
  Observer* observer = nullptr;                ///< told of every exchange; nullptr: nobody
  FileBody file_body = FileBody::kNone;        ///< the body that is a file's
  const Cancellation* cancellation = nullptr;  ///< stops the request once set; nullptr: none
  /// When set, the request must end by then, whatever time the transport's limit leaves.
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
};

/// The final reply of a request.
struct Reply {
  long status = 0;
  std::string body;         ///< the body, unless the route sent it to another writer
  std::string retry_after;  ///< the reply's Retry-After header, or empty
  Outcome<void> read;  ///< a failure while reading the body (the cause alone); earlier bytes stay
};

/// Picks the writer for the final reply's body from its status; nullptr collects the body into
/// Reply::body, up to platform::HeldReplyLimit() decompressed bytes (past it the read fails).
using ReplyRoute = std::function<Writer*(long status)>;

/// Sends requests on one reused connection pool with a whole-request time limit.
class Transport {
 public:
  /// Initialises the HTTP and TLS libraries on first use. `limit` applies as each request's
  /// Limit says; zero means none.
  explicit Transport(std::chrono::milliseconds limit);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  /// Sends `request` and follows redirects (at most ten requests). Returns the final reply, or
  /// fails: with the URL parser's error when the URL is unusable, else with
  /// `<Method> "<url>": <cause>` when no reply arrives (password in the URL masked). A stalled
  /// file body fails with the same frame and the cause "no data for <limit>", a cancelled one
  /// with the cause "cancelled". Each failure keeps its kind.
  Outcome<Reply> Send(const Request& request, const ReplyRoute& route = nullptr);

  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
  std::unique_ptr<Exchanger> exchanger_;
};

}  // namespace corvane::client
