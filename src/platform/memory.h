// Memory hints for large buffers.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::platform {

/// Asks the system to back the whole 2 MB pages inside [data, data + size) with huge pages, so
/// that filling a large buffer takes a few hundred page faults instead of tens of thousands.
/// Only a hint: does nothing where unsupported, and failures are ignored.
void AdviseHugePages(void* data, size_t size);

/// Makes room for `size` bytes in `buffer` (as reserve does), asking for huge pages when the
/// room is large. Returns false, leaving `buffer` as it was, when memory runs out.
bool ReserveLarge(std::string& buffer, size_t size) noexcept;

}  // namespace corvane::platform
