// Memory hints for large buffers (Linux transparent huge pages).
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace corvane::platform {

void AdviseHugePages(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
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

}  // namespace corvane::platform
