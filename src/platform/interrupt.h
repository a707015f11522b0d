// InterruptGuard: while a hidden prompt reads, the interrupt, terminate, hang-up and quit
// signals restore the terminal and end the process with status 130.
#pragma once

#include <memory>
#include <thread>

#include "base/result.h"
#include "platform/terminal.h"

namespace corvane::platform {

/// The exit status of a process ended at a prompt by one of the guarded signals.
inline constexpr int kInterruptedExitCode = 130;

/// Subscribes to SIGINT, SIGTERM, SIGHUP and SIGQUIT for its lifetime. A watcher thread waits
/// for the first of them; when one arrives it sets the saved terminal attributes back immediately,
/// writes a newline to standard error and ends the process with kInterruptedExitCode. Destroying
/// the guard ends the subscription (the previous handlers return) and joins the watcher.
class InterruptGuard {
 public:
  /// Starts the subscription and the watcher for `terminal`. Only one guard may be active at a
  /// time. Fails with the system's reason when the watcher cannot be set up.
  static Result<std::unique_ptr<InterruptGuard>> Start(TerminalState terminal);

  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  InterruptGuard(int read_fd, int write_fd);
  int read_fd_;
  int write_fd_;
  bool subscribed_ = false;
  std::thread watcher_;
};

}  // namespace corvane::platform
