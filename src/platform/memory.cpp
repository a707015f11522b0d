// Memory hints for large buffers (Linux transparent huge pages; no advice elsewhere).
#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>

#include "platform/os_calls.h"

namespace corvane::platform {
namespace {

// Below this, a few 4 KiB page faults cost less than asking.
constexpr size_t kLargeBuffer = size_t{8} << 20;

// reserve, with running out of memory as false.
template <class String>
bool TryReserve(String& buffer, size_t size) noexcept {
  // Both callers are noexcept, so an exception escaping from here would end the process.
  try {
    buffer.reserve(size);
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past max_size()
    return false;
  }
  return true;
}

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

}  // namespace

void ShareOneHeap() {
#if defined(__GLIBC__)
  (void)::mallopt(M_ARENA_MAX, 1);
#endif
}

// Starts at the cap and only ever lowers it. With 2 GiB of memory the quarter gives 512 MiB; an
// address-space limit of 600 MiB then brings it to 300 MiB. With 8 GiB the quarter is 2 GiB, so
// the cap stays.
uint64_t HeldReplyLimit() {
  uint64_t limit = kGiB;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value, which the unsigned casts would turn into a huge number.
  if (pages > 0 && page_size > 0) {
    limit = std::min(limit, static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 4);
  }
  struct rlimit address_space {};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    limit = std::min(limit, static_cast<uint64_t>(address_space.rlim_cur) / 2);
  }
  return limit;
}

std::string FormatSize(uint64_t bytes) {
  if (bytes >= kGiB) {
    // Integer tenths, rounded down: 1.99 GiB gives 19 and prints "1.9 GiB", while exactly 1 GiB
    // gives 10 and prints without a fraction.
    const uint64_t tenths = bytes * 10 / kGiB;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
      text += "." + std::to_string(tenths % 10);
    }
    return text + " GiB";
  }
  if (bytes >= kMiB) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

void AdviseHugePages(void* data, size_t size) {
#if defined(PLATFORM_LINUX_CALLS) && defined(MADV_HUGEPAGE)
  auto start = reinterpret_cast<uintptr_t>(data);
  // The outer remainder turns a full page into 0 when `data` is already aligned. For a start at 5
  // MiB, `skip` is 1 MiB; a size of 8 MiB then leaves 7, of which 6 MiB are whole pages.
  size_t skip = (kHugePage - start % kHugePage) % kHugePage;  // up to the first boundary
  // Keeps the unsigned subtraction below from wrapping around.
  if (size <= skip) {
    return;
  }
  size_t length = (size - skip) / kHugePage * kHugePage;
  if (length > 0) {
    (void)madvise(static_cast<char*>(data) + skip, length, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)size;
#endif
}

bool ReserveLarge(std::string& buffer, size_t size) noexcept {
  if (!TryReserve(buffer, size)) {
    return false;
  }
  // Tests the capacity, not `size`, since the string may have reserved more or been large already.
  if (buffer.capacity() >= kLargeBuffer) {
    AdviseHugePages(buffer.data(), buffer.capacity());
  }
  return true;
}

bool ReserveLarge(HugePageString& buffer, size_t size) noexcept {
  return TryReserve(buffer, size);  // the allocator gives the advice
}

}  // namespace corvane::platform
