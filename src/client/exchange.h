// One HTTP exchange (a request and its reply, no redirect followed) over reused connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "client/body.h"
#include "client/context.h"
#include "client/failure.h"
#include "client/observer.h"

namespace corvane::client {

/// What one exchange sends.
struct ExchangeRequest {
  std::string method;                ///< "GET", "POST", "PATCH", "DELETE", "HEAD", ...
  std::string url;                   ///< goes onto the request line as it is ("." and ".." kept)
  std::vector<std::string> headers;  ///< "Name: value" lines, plus "Name:" to suppress a default
  BodySource* body = nullptr;        ///< nullptr: no body
  std::string proxy;                 ///< proxy URL, or "" for a direct connection
  /// Zero: no limit. Otherwise the exchange, body included, must end within this time, unless
  /// `stall` is set: then only connecting and the wait for the body to move are bounded by it.
  std::chrono::milliseconds timeout{0};
  /// Zero: `timeout` covers everything. Otherwise, once the request body starts to go out or
  /// the reply head has arrived, the exchange fails only when no byte moved for this long.
  std::chrono::milliseconds stall{0};
  Observer* observer = nullptr;                ///< told of progress and the trace; nullptr: nobody
  FileBody file_body = FileBody::kNone;        ///< the body counted as progress and never traced
  const Cancellation* cancellation = nullptr;  ///< stops the exchange once set; nullptr: none
};

/// The status line and headers of the reply that ends an exchange (not 1xx, not a proxy's).
struct ReplyHead {
  long status = 0;
  bool has_location = false;
  std::string location;         ///< the first Location header, without surrounding blanks
  int64_t content_length = -1;  ///< -1 when not announced
  bool encoded = false;         ///< a content coding applies, so the length counts coded bytes
  std::string retry_after;      ///< the first Retry-After header, without surrounding blanks
};

/// Chooses where the body of a reply goes, once its head is known; nullptr discards it.
using BodyRoute = std::function<Writer*(const ReplyHead&)>;

/// Why an exchange broke off.
struct ExchangeFailure {
  FailureKind kind = FailureKind::kOther;
  std::string cause = {};         ///< short lower-case reason; empty for kTimeLimit, kStall, kLocal
  std::optional<Error> own = {};  ///< kLocal: the failure of the body source or of the writer
};

/// How one exchange ended.
struct ExchangeOutcome {
  std::optional<ReplyHead> head;           ///< set once a reply head has arrived
  std::optional<ExchangeFailure> failure;  ///< set when the exchange broke off
  bool trust_by_lookup = false;            ///< trust came from the directory lookup, not the bundle
};

struct Curl;

/// Runs exchanges that reuse libcurl's connections, so that successive requests reuse them; from
/// several threads at once, each exchange on a lane of its own (connections, TLS sessions).
/// The first exchange of the process loads and initialises libcurl and its TLS library.
class Exchanger {
 public:
  Exchanger();
  ~Exchanger();
  Exchanger(const Exchanger&) = delete;
  Exchanger& operator=(const Exchanger&) = delete;

  /// Sends `request` and reads the reply into the writer `route` picks. Never throws; a broken
  /// connection does not raise SIGPIPE. Fails (without a reply) when libcurl cannot be loaded.
  /// Without SSL_CERT_FILE and SSL_CERT_DIR, a server is first verified by lookup in the
  /// platform's certificate directory; when that cannot vouch for it, the exchange is made again
  /// with the platform's bundle, so that the outcome is the bundle's and the directory's. Safe
  /// to call from several threads at once.
  ExchangeOutcome Perform(const ExchangeRequest& request, const BodyRoute& route);

 private:
  struct Lane;
  struct Lanes;
  std::unique_ptr<Lane> TakeLane(const Curl& api);
  void ReturnLane(std::unique_ptr<Lane> lane);
  ExchangeOutcome PerformOn(Lane& lane, const ExchangeRequest& request, const BodyRoute& route);
  ExchangeOutcome PerformOnce(Lane& lane, const ExchangeRequest& request, const BodyRoute& route,
                              bool lookup);

  std::unique_ptr<Lanes> lanes_;
};

}  // namespace corvane::client
