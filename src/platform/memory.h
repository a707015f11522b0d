// Memory hints for large buffers.
#pragma once

#include <cstddef>

namespace corvane::platform {

/// Asks the system to back the whole 2 MB pages inside [data, data + size) with huge pages, so
/// that filling a large buffer takes a few hundred page faults instead of tens of thousands.
/// Only a hint: does nothing where unsupported, and failures are ignored.
void AdviseHugePages(void* data, size_t size);

}  // namespace corvane::platform
