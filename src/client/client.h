// Client: the program's only way to the service. Every API call goes through Do, which adds the
// path prefix, the bearer token and the JSON accept header, and turns replies outside 200-299
// into APIError values.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"
#include "client/body.h"
#include "client/context.h"
#include "client/limit.h"
#include "client/multipart.h"
#include "client/observer.h"
#include "client/query.h"
#include "client/retry.h"

namespace corvane::client {

class Transport;
struct Request;
struct Reply;

/// The path prefix of every API request, after the base URL.
inline constexpr std::string_view kAPIPrefix = "/api/v1/public";

/// One API call: the method, the path after the API prefix, the query (nullptr or empty: none)
/// and the body with its content type (nullptr: none).
struct Call {
  std::string_view method;
  std::string_view path;
  const Query* query = nullptr;
  BodySource* body = nullptr;
  std::string_view content_type = {};
};

/// An authenticated client of one instance. Requests reuse one connection pool. Each call
/// carries its own Context (observer, cancellation, deadline), so that calls of several
/// threads can share one client. An API request must end within the limit; a file body
/// (Upload, FetchTo) may take as long as it needs, as long as no byte stops moving for the
/// limit.
class Client {
 public:
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  /// Sends the call's method to baseURL + "/api/v1/public" + its path (+ "?" + the query's
  /// encoding when it holds a value), with "Authorization: Bearer <key>", "Accept:
  /// application/json", the User-Agent when one is set and, when the content type is not empty,
  /// "Content-Type". Returns the
  /// body of a 2xx reply (possibly empty). Fails with the APIError from parseAPIError for other
  /// statuses, with the transport's failure when no reply arrives, or with the read failure of
  /// the body.
  Result<std::string> Do(const Call& call, const Context& context = {});

  /// As Do, but the body of a 2xx reply is written to `reply` while it arrives instead of being
  /// returned. Fails as Do does, or with the failure of a write; for other statuses nothing is
  /// written.
  Result<void> DoInto(const Call& call, Writer& reply, const Context& context = {});

  /// GET /<resource> with `query` (one page of a list).
  Result<std::string> List(std::string_view resource, const Query& query,
                           const Context& context = {});
  /// List, with the reply written to `reply` while it arrives (see DoInto).
  Result<void> ListInto(std::string_view resource, const Query& query, Writer& reply,
                        const Context& context = {});
  /// GET /<resource>/<escaped id>. Fails without a request for an id that CheckID refuses.
  Result<std::string> Get(std::string_view resource, std::string_view id,
                          const Context& context = {});
  /// Get, with the reply written to `reply` while it arrives (see DoInto). Fails without a
  /// request for an id that CheckID refuses.
  Result<void> GetInto(std::string_view resource, std::string_view id, Writer& reply,
                       const Context& context = {});
  /// POST /<resource> with `body` as "application/json", sent as given.
  Result<std::string> Create(std::string_view resource, std::string_view body,
                             const Context& context = {});
  /// PATCH /<resource>/<escaped id> with `body` as "application/json", sent as given. Fails
  /// without a request for an id that CheckID refuses.
  Result<std::string> Update(std::string_view resource, std::string_view id, std::string_view body,
                             const Context& context = {});
  /// DELETE /<resource>/<escaped id>. Fails without a request for an id that CheckID refuses.
  Result<std::string> Delete(std::string_view resource, std::string_view id,
                             const Context& context = {});

  /// Every page of a list: GET /<resource> with `query` (nullptr: none), then again with
  /// "cursor" set to each page's "next_cursor" while "has_more" is true and the cursor is not
  /// empty. Returns {"data":[...]} with the items of all pages in order, each compacted with
  /// <, >, &, U+2028 and U+2029 escaped. Afterwards the query's cursor is the last one followed.
  /// Fails, without a partial result, with the failure of a page request, with "decoding page:
  /// <reason>" for a reply that is not a page, when a cursor comes back a second time, or when
  /// the document outgrows platform::HeldReplyLimit() (HeldBody).
  Result<std::string> ListAll(std::string_view resource, Query* query, const Context& context = {});
  /// ListAll's document written to `document` page by page while the pages arrive, so that it
  /// need not be held whole here. Fails as ListAll does, and with `document`'s write errors;
  /// after a failure, part of the document may have been written.
  Result<void> ListAllInto(std::string_view resource, Query* query, Writer& document,
                           const Context& context = {});

  /// Uploads the file at `file_path` as multipart form data (POST /<resource>), with one part
  /// per non-empty field. Fails before sending when the file cannot be opened or read, and
  /// otherwise as Do does (also when the file changes size during the upload), except that the
  /// limit bounds the start and each stall, not the whole upload.
  Result<std::string> Upload(std::string_view resource, const std::string& file_path,
                             const Fields& fields, const Context& context = {});

  /// Upload of a file that the caller has already opened (and checked): `fd` is taken over and
  /// closed; `file_path` gives the part's file name and names the file in errors. What is sent
  /// is the opened file, whatever the path names by then.
  Result<std::string> UploadFrom(std::string_view resource, int fd, const std::string& file_path,
                                 const Fields& fields, const Context& context = {});

  /// Streams the body behind the absolute `url` into `writer` as it arrives, without the API
  /// key or any header of ours but the User-Agent, under the same redirect rules. The reply head
  /// must come within the limit; the body then fails only on a stall (`Get "<url>": no data for
  /// <limit>`). For a status outside 200-299 nothing is written and the APIError of the body is
  /// returned. Fails with the transport's failure, or with the read or write failure during the
  /// copy (bytes already written stay written).
  Result<void> FetchTo(const std::string& url, Writer& writer, const Context& context = {});

  const std::string& baseURL() const { return baseURL_; }
  const std::string& apiKey() const { return apiKey_; }
  /// The time limit of each request (zero: none).
  std::chrono::milliseconds limit() const;

  /// Sends "User-Agent: `agent`" on every request from now on, the download of FetchTo included,
  /// so that the service can tell which program calls it ("": no User-Agent at all).
  void SetUserAgent(std::string agent) { userAgent_ = std::move(agent); }
  /// Tries again, as `policy` says, the requests that change nothing (GET: list pages, gets,
  /// users/me, a file's bytes) when they fail in a way another try may mend: 429, 502, 503,
  /// 504, or a connection refused or reset before any byte of a reply. A create, update,
  /// delete or upload is never sent twice. The waits count against the request's time limit,
  /// a cancellation ends them, and the observer hears of each (RetryWaiting). A Retry-After
  /// longer than the policy allows gets no retry. After the last attempt the failure is the
  /// one a single attempt would have had.
  void SetRetryPolicy(const RetryPolicy& policy) { retry_ = policy; }

 private:
  friend Client New(std::string_view base_url, std::string api_key,
                    std::chrono::milliseconds limit);
  Client(std::string base_url, std::string api_key, std::chrono::milliseconds limit);
  Request MakeRequest(const Call& call, Limit limit, const Context& context) const;
  /// Do, with `limit` saying how the time limit applies and `file_body` which body is a file's.
  Result<std::string> send(const Call& call, Limit limit, FileBody file_body,
                           const Context& context);
  /// Sends `request` through the transport, again as the retry policy allows.
  Outcome<Reply> sendRetrying(Request& request, const std::function<Writer*(long)>& route,
                              const Context& context);
  Result<std::string> sendUpload(std::string_view resource,
                                 Result<std::unique_ptr<MultipartBody>> body,
                                 const Context& context);

  std::string baseURL_;
  std::string apiKey_;
  std::string userAgent_;
  RetryPolicy retry_;
  std::unique_ptr<Transport> http_;
};

/// The failure of a reply outside 200-299 (the APIError of its body); when `policy` retries and
/// the service asked, with Retry-After, for a longer wait than it allows, the message says when
/// the service asks to be called again.
Error StatusFailure(Reply& reply, const RetryPolicy& policy);

/// A Client for `base_url` with every trailing "/" removed (nothing else is checked) and
/// `api_key`; each request keeps to `limit` (zero: no limit). Cannot fail: a bad base URL shows
/// at the first request. Initialises the HTTP and TLS libraries on the first call.
Client New(std::string_view base_url, std::string api_key, std::chrono::milliseconds limit);

}  // namespace corvane::client
