// StallWatch: a deadline before the body moves, a stall limit after.
#include "client/stall_watch.h"

namespace corvane::client {

// Judges a transfer in two phases: the deadline counts until the body moves, then only the stall
// limit does. The switch is one-way, and each change in either byte count restarts the stall
// clock.
StallWatch::StallWatch(Clock::time_point start, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds stall)
    : deadline_(start + timeout),
      has_deadline_(timeout.count() > 0),
      stall_(stall),
      last_moved_(start) {}

StallWatch::Verdict StallWatch::Check(Clock::time_point now, int64_t received, int64_t sent,
                                      bool head_arrived) {
  if (received != received_ || sent != sent_) {
    received_ = received;
    sent_ = sent;
    last_moved_ = now;
  }
  if (!moving_) {
    if (!head_arrived && sent == 0) {
      return has_deadline_ && now >= deadline_ ? Verdict::kTimedOut : Verdict::kGoOn;
    }
    moving_ = true;
    // The head can arrive with both counts unchanged; without this, a head that took 40 s would at
    // once break a 30 s stall limit.
    last_moved_ = now;
  }
  if (stall_.count() > 0 && now - last_moved_ >= stall_) {
    return Verdict::kStalled;
  }
  return Verdict::kGoOn;
}

// Ignored before Check has seen the body move, when the deadline alone counts.
void StallWatch::Moved(Clock::time_point now) {
  if (moving_) {
    last_moved_ = now;
  }
}

}  // namespace corvane::client
