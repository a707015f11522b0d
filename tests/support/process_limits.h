// Scoped changes of process-wide settings for tests: the file-creation mask and the file-size
// limit (a stand-in for a full disk).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

namespace corvane::test {

/// Sets the file-creation mask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

/// Caps the size of files the process may write, as a full disk would: a write past the cap
/// fails with EFBIG ("file too large") instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace corvane::test
