// Scoped process-wide settings for tests.
#include "support/process_limits.h"

#include <unistd.h>

#include <csignal>
#include <fstream>

namespace corvane::test {

// Each class saves a process-wide setting in its constructor and puts it back in its destructor,
// so nested scopes must end in reverse order.
ScopedUmask::ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(saved_); }

AddressSpaceLimit::AddressSpaceLimit(size_t headroom) {
  ::getrlimit(RLIMIT_AS, &saved_);
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;  // the first field: the whole address space
  // Only the soft limit is lowered, which lets the destructor raise it again without privileges.
  struct rlimit capped = saved_;
  capped.rlim_cur =
      static_cast<rlim_t>(pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + headroom);
  ::setrlimit(RLIMIT_AS, &capped);
}

AddressSpaceLimit::~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  struct rlimit capped = saved_;
  capped.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &capped);
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
}

// The limit is lifted before the old handler returns, so no write in between can raise the signal
// against it.
FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace corvane::test
