// Request bodies held in memory.
#include "client/body.h"

#include <algorithm>
#include <cstring>

namespace corvane::client {

Result<size_t> StringSource::Read(char* out, size_t capacity) {
  size_t n = std::min(capacity, bytes_.size() - offset_);
  std::memcpy(out, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace corvane::client
