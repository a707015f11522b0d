// Scoped changes of process-wide settings for tests: the file-creation mask, the file-size
// limit (a stand-in for a full disk) and the address-space limit (one for exhausted memory).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstddef>

namespace corvane::test {

/// True in a build with AddressSanitizer: its shadow memory reserves terabytes of address
/// space at start, so no process of that build can run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

/// True in a build with ThreadSanitizer, whose shadow memory is as large.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

/// True when the tests run under qemu's user-mode emulation (a cross build): qemu takes an
/// address-space limit as its own, as ASan does, and maps memory of its own under it.
#if defined(CORVANE_TEST_EMULATOR)
inline constexpr bool kUserModeEmulation = true;
#else
inline constexpr bool kUserModeEmulation = false;
#endif

/// Why an address-space limit cannot stand for exhausted memory in this build, or nullptr.
inline constexpr const char* kNoAddressSpaceLimit =
    kAddressSanitizer  ? "AddressSanitizer's shadow memory cannot run under an address-space limit"
    : kThreadSanitizer ? "ThreadSanitizer's shadow memory cannot run under an address-space limit"
    : kUserModeEmulation ? "qemu's user-mode emulation cannot run under an address-space limit"
                         : nullptr;

/// Caps the address space of this process (RLIMIT_AS) at what it uses now plus `headroom`
/// bytes for the scope, so that a large allocation fails as on a machine out of memory.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(size_t headroom);
  ~AddressSpaceLimit();
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  struct rlimit saved_ {};
};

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
