// Context: what one call carries besides its request: who hears of it, how to stop it, and by
// when it must end. Calls that run side by side on one client each carry their own.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "client/observer.h"

namespace corvane::client {

/// A flag that stops the calls that carry it: set from any thread, read by their transfers,
/// which break off within a fraction of a second.
class Cancellation {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

/// What one call carries besides its request.
struct Context {
  Observer* observer = nullptr;                ///< told of progress and the trace; nullptr: nobody
  const Cancellation* cancellation = nullptr;  ///< stops the call once set; nullptr: none
  /// When set, the call must end by then, whatever time its client's limit leaves.
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
  /// When set, receives the status of the reply that ended the call (0 when none arrived): what
  /// a caller names when it refuses a 2xx body (CheckJSONReply).
  long* status = nullptr;
  /// When set, told how many attempts the requests of the call made in all (see RetryPolicy).
  int* attempts = nullptr;
};

}  // namespace corvane::client
