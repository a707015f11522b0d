// Writer: a byte sink (standard streams, files, buffers in tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace corvane {

/// Something bytes can be written to. Write either writes everything or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  /// Writes all of `bytes`; on failure returns the system's error (some bytes may be written).
  virtual Result<void> Write(std::string_view bytes) = 0;
  /// Announces that about `size` bytes are going to be written; only a hint, and never fails.
  virtual void Expect(uint64_t size) { (void)size; }
};

/// A Writer that appends to a string; used by tests and to build documents.
class StringWriter final : public Writer {
 public:
  Result<void> Write(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }
  const std::string& text() const { return text_; }
  /// Hands the text over, leaving the writer empty.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace corvane
