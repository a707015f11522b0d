// StallWatch: the time limits of a file transfer. Until its body moves, the transfer must keep
// to a deadline; once bytes flow, it fails only when none moved for the stall limit.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvane::client {

/// Judges one exchange from the byte counts it reports over time; holds no clock of its own, so
/// the caller decides what "now" is.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  /// What the exchange should do after a check.
  enum class Verdict {
    kGoOn,
    kTimedOut,  ///< the body did not start moving before the deadline
    kStalled,   ///< the body moved, then nothing did for the stall limit
  };

  /// A watch started at `start`. A zero `timeout` sets no deadline, a zero `stall` no stall limit.
  StallWatch(Clock::time_point start, std::chrono::milliseconds timeout,
             std::chrono::milliseconds stall);

  /// Takes the bytes received and sent so far at `now`, and whether the reply head has arrived.
  /// The body counts as moving from the first byte sent or from the reply head on. Never fails.
  Verdict Check(Clock::time_point now, int64_t received, int64_t sent, bool head_arrived);

  /// Records that bytes were just handed on at `now` (a slow disk is not a silent server).
  void Moved(Clock::time_point now);

 private:
  Clock::time_point deadline_;
  bool has_deadline_;
  std::chrono::milliseconds stall_;
  bool moving_ = false;
  int64_t received_ = 0;
  int64_t sent_ = 0;
  Clock::time_point last_moved_;
};

}  // namespace corvane::client
