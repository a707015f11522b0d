// Memory hints for large buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace corvane::platform {

/// The size of a huge page (x86-64 and ARM64 with 4 KiB pages).
inline constexpr size_t kHugePage = size_t{2} << 20;

/// The most bytes of one reply that a program holds whole in memory: 1 GiB, which no real API
/// reply reaches, or less where memory is small: a quarter of the physical memory, or half of
/// the address-space limit (RLIMIT_AS) when one is set. Read afresh at each call.
uint64_t HeldReplyLimit();

/// Makes every thread allocate from the one heap of the process (glibc otherwise reserves 64 MiB
/// of address space for each thread's own), so that a program serving on a few threads keeps
/// the room an address-space limit leaves for its replies. Threads that already have a heap of
/// their own keep it: call it before starting threads.
void ShareOneHeap();

/// `bytes` for a message: "1 GiB", "1.5 GiB", "512 MiB".
std::string FormatSize(uint64_t bytes);

/// Asks the system to back the whole 2 MB pages inside [data, data + size) with huge pages, so
/// that filling a large buffer takes a few hundred page faults instead of tens of thousands.
/// Only a hint: does nothing where unsupported, and failures are ignored.
void AdviseHugePages(void* data, size_t size);

/// Makes room for `size` bytes in `buffer` (as reserve does), asking for huge pages when the
/// room is large. Returns false, leaving `buffer` as it was, when memory runs out.
bool ReserveLarge(std::string& buffer, size_t size) noexcept;

/// An allocator whose blocks of 2 MiB or more start on a 2 MiB boundary and are advised to be
/// huge pages from end to end: filling one then takes a page fault per 2 MiB, where an
/// unaligned block starts and ends with up to 2 MiB of small pages, a fault per 4 KiB.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      return static_cast<T*>(::operator new(bytes));
    }
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    AdviseHugePages(block, rounded);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t n) noexcept {
    if (n * sizeof(T) < kHugePage) {
      ::operator delete(block);
    } else {
      std::free(block);
    }
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

/// A byte string in memory from HugePageAllocator.
using HugePageString = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

/// Makes room for `size` bytes in `buffer`. Returns false, leaving `buffer` as it was, when
/// memory runs out.
bool ReserveLarge(HugePageString& buffer, size_t size) noexcept;

}  // namespace corvane::platform
