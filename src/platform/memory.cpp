// Memory hints for large buffers (Linux transparent huge pages; no advice elsewhere).
#include "platform/memory.h"

#include <sys/mman.h>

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
  try {
    buffer.reserve(size);
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past max_size()
    return false;
  }
  return true;
}

}  // namespace

void AdviseHugePages(void* data, size_t size) {
#if defined(PLATFORM_LINUX_CALLS) && defined(MADV_HUGEPAGE)
  auto start = reinterpret_cast<uintptr_t>(data);
  size_t skip = (kHugePage - start % kHugePage) % kHugePage;  // up to the first boundary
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
  if (buffer.capacity() >= kLargeBuffer) {
    AdviseHugePages(buffer.data(), buffer.capacity());
  }
  return true;
}

bool ReserveLarge(HugePageString& buffer, size_t size) noexcept {
  return TryReserve(buffer, size);  // the allocator gives the advice
}

}  // namespace corvane::platform
