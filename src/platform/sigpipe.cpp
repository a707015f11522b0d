// BrokenPipeGuard: SIGPIPE blocked on one thread and taken back with sigwait, which POSIX
// systems all have (macOS lacks sigtimedwait).
#include "platform/sigpipe.h"

#include <pthread.h>

namespace corvane::platform {
namespace {

sigset_t OnlySigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool SigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() {
  const sigset_t pipe = OnlySigpipe();
  if (pthread_sigmask(SIG_BLOCK, &pipe, &previous_) != 0) {
    return;
  }
  active_ = true;
  leave_pending_ = sigismember(&previous_, SIGPIPE) == 1 || SigpipePending();
}

BrokenPipeGuard::~BrokenPipeGuard() {
  if (!active_) {
    return;
  }
  const sigset_t pipe = OnlySigpipe();
  if (!leave_pending_ && SigpipePending()) {
    int taken = 0;
    sigwait(&pipe, &taken);  // pending, so it returns at once
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace corvane::platform
