// Progress of a tool call: the token a request asks for it with, and the observer that turns the
// client's events into notifications/progress lines.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/writer.h"
#include "client/observer.h"

namespace corvane::mcp {

/// The raw progress token of a request's params._meta.progressToken, when it is a string or an
/// integer; nothing otherwise (no progress is sent then).
std::optional<std::string> ProgressToken(std::string_view params);

/// The notifications/progress line (with its newline) for `token`: `done` so far of `total`
/// (-1: not known), with `message`.
std::string ProgressNotification(std::string_view token, double done, int64_t total,
                                 std::string_view message);

/// Tells `out` how far one call has come: bytes for a file transfer, pages (and the records
/// they held) for a listing, and each wait before a retry. At most one line each kMinGap (a wait
/// is always told), each with more done than the last: a wait adds a fraction, since the
/// protocol wants the value to grow with every notification.
/// Lives on the call's thread and is done with before the call is answered, so that no line of
/// it follows the answer.
class ProgressReporter final : public client::Observer {
 public:
  static constexpr std::chrono::milliseconds kMinGap{100};

  ProgressReporter(std::string token, Writer& out) : token_(std::move(token)), out_(out) {}

  bool WantsProgress() const override { return true; }
  void Transferred(uint64_t done, int64_t total) override;
  void PageFetched(uint64_t pages, uint64_t items) override;
  void RetryWaiting(int attempt, std::chrono::milliseconds wait) override;

 private:
  void report(double done, int64_t total, std::string_view message, bool always = false);

  std::string token_;
  Writer& out_;
  double reported_ = 0;  // the last value sent; each next one must be larger
  int64_t total_ = -1;   // the last total known
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace corvane::mcp
