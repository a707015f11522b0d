// Misbehaviour on purpose: a share of requests refused with 429 or 503, added latency, and
// replies that stop half-way, chosen from a seed so that a run can be played again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <httplib.h>

namespace corvane::emulator {

/// Which requests misbehave, and how. All shares are from 0 to 1 and add up to at most 1.
struct FaultPlan {
  uint64_t seed = 1;                ///< the same seed picks the same requests
  double rate_limited = 0;          ///< share answered 429 with Retry-After
  int64_t retry_after_seconds = 1;  ///< the Retry-After of those replies
  double unavailable = 0;           ///< share answered 503
  double stalled = 0;               ///< share whose reply stops half-way for `stall`
  std::chrono::milliseconds stall{60'000};
  std::chrono::milliseconds latency{0};  ///< added before every reply
};

/// What becomes of one request.
enum class Fate { kServed, kRateLimited, kUnavailable, kStalled };

/// The fate of request number `n` (counted from 0 in the order of arrival) under `plan`: a
/// function of the seed and `n` alone.
Fate FateOf(const FaultPlan& plan, uint64_t n);

/// The plan at work in a running emulator: numbers the requests, and waits in a way that Stop
/// cuts short, so that a stalled reply never holds up the end of the emulator.
class Faults {
 public:
  explicit Faults(FaultPlan plan) : plan_(plan) {}

  /// Waits out the latency, then gives the fate of the next request.
  Fate Next();
  /// Makes the reply in `response` stop for the plan's stall after half of its body (before
  /// any of it when it is shorter than two bytes).
  void StallHalfWay(httplib::Response& response);
  /// Ends every wait, now and later.
  void Stop();

  const FaultPlan& plan() const { return plan_; }

 private:
  void pause(std::chrono::milliseconds time);

  const FaultPlan plan_;
  std::mutex mutex_;
  std::condition_variable woken_;
  uint64_t next_ = 0;
  bool stopped_ = false;
};

}  // namespace corvane::emulator
