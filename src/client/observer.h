// Observer: what the client tells about its work while it runs (how far a file transfer or a
// listing has come, and the trace of every exchange), for whoever shows it. The client itself
// prints nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/traced_exchange.h"

namespace corvane::client {

/// How one exchange ended.
struct ExchangeSummary {
  ExchangeTimings timings;
  uint64_t bytes_sent = 0;      ///< request head and body, as they went onto the connection
  uint64_t bytes_received = 0;  ///< reply heads and body, as they came off it
  std::string failure;          ///< why the exchange broke off, or "" when it completed
};

/// Receives the client's events, on the thread that called the client. Every method has an
/// empty default, so that an observer overrides only what it shows. Observers must not fail.
class Observer {
 public:
  virtual ~Observer() = default;

  /// Whether progress events are wanted now; asked before each exchange and page, so that
  /// gathering them costs nothing when nobody looks.
  virtual bool WantsProgress() const { return false; }
  /// Whether trace events are wanted now; asked before each exchange.
  virtual bool WantsTrace() const { return false; }

  /// `done` bytes of a file body (upload or download) have moved, of `total` (-1: not known).
  /// Called many times a second while bytes flow, and about once a second while none do.
  virtual void Transferred(uint64_t /*done*/, int64_t /*total*/) {}
  /// Page number `pages` of a listing has arrived; the pages so far held `items` items.
  virtual void PageFetched(uint64_t /*pages*/, uint64_t /*items*/) {}
  /// Attempt `attempt` of a request failed in a way another try may mend: the client waits
  /// `wait` before the next one.
  virtual void RetryWaiting(int /*attempt*/, std::chrono::milliseconds /*wait*/) {}

  /// An exchange begins: `method` on the absolute `url` (a password in it already masked).
  virtual void ExchangeStarted(std::string_view /*method*/, std::string_view /*url*/) {}
  /// The request head went out as `head` (request line and header lines, each ending in CRLF,
  /// then an empty line), followed by `body`. The head holds the API key as sent.
  virtual void RequestSent(std::string_view /*head*/, const TracedBody& /*body*/) {}
  /// One line of a reply head arrived (the status line, a header, or the empty line that ends
  /// the head), without its line end. A redirect and a 1xx reply have heads of their own.
  virtual void ReplyHeaderReceived(std::string_view /*line*/) {}
  /// The exchange is over; `body` is the final reply's body (size 0 when there was none).
  virtual void ExchangeEnded(const TracedBody& /*body*/, const ExchangeSummary& /*summary*/) {}
};

/// Which body of a request is a file's, to be counted as progress and never traced.
enum class FileBody {
  kNone,
  kRequest,  ///< the request body (an upload)
  kReply,    ///< the body of a 2xx reply (a download)
};

}  // namespace corvane::client
