// Request bodies: a known length, read in chunks, restartable for redirects that resend them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace corvane::client {

/// The bytes of a request body. The length is known before sending (it goes into the
/// Content-Length header), and the bytes are pulled in chunks so that files need not fit in
/// memory.
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// The number of bytes Read delivers in all.
  virtual uint64_t size() const = 0;
  /// Starts again from the first byte; fails with the system's error.
  virtual Result<void> Rewind() = 0;
  /// Copies up to `capacity` next bytes into `out` and returns their number, 0 only at the end.
  /// Fails with the system's error, or when the bytes turn out longer or shorter than size().
  virtual Result<size_t> Read(char* out, size_t capacity) = 0;
};

/// A body held in memory; the bytes must outlive the source.
class StringSource final : public BodySource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Result<void> Rewind() override {
    offset_ = 0;
    return {};
  }
  Result<size_t> Read(char* out, size_t capacity) override;

 private:
  std::string_view bytes_;
  size_t offset_ = 0;
};

}  // namespace corvane::client
