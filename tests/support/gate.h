// Gate: holds a fake server's thread (a peer that goes silent without closing the connection)
// until the test opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::test {

/// Closed until Open. Share it (std::shared_ptr) with the threads that wait on it, so that it
/// outlives them.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  /// Waits until the gate is open, or `at_most` has passed.
  void Wait(std::chrono::milliseconds at_most = std::chrono::minutes(1));
  /// Lets every waiting and later caller through.
  void Open();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace corvane::test
