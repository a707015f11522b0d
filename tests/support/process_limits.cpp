// Scoped process-wide settings for tests.
#include "support/process_limits.h"

#include <csignal>

namespace corvane::test {

ScopedUmask::ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(saved_); }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  struct rlimit capped = saved_;
  capped.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &capped);
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace corvane::test
