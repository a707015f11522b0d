// Writes on a broken connection that fail with EPIPE instead of ending the process, for the
// thread that makes them and no other.
#pragma once

#include <signal.h>

namespace corvane::platform {

/// While it lives, SIGPIPE is blocked on the calling thread, so that a write by this thread on
/// a connection its peer closed fails with EPIPE; a SIGPIPE that such a write raised is taken
/// back when it ends. Other threads and the process's signal dispositions are left alone, so
/// that exchanges on several threads at once need no process-wide change.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard();
  ~BrokenPipeGuard();
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t previous_{};
  bool active_ = false;        // the mask was changed, and is to be put back
  bool leave_pending_ = true;  // SIGPIPE was blocked or pending already: not ours to take
};

}  // namespace corvane::platform
