// LineWriter: the one way to standard output (or the log) once calls run side by side: each
// write goes out whole, never interleaved with another thread's.
#pragma once

#include <mutex>
#include <string_view>

#include "base/writer.h"

namespace corvane::mcp {

/// A Writer that several threads may share; each Write reaches `out` in one piece. After a
/// failed write it remembers the failure (a client that went away stays gone).
class LineWriter final : public Writer {
 public:
  explicit LineWriter(Writer& out) : out_(out) {}

  Result<void> Write(std::string_view bytes) override;
  /// Whether a write has failed.
  bool failed() const;

 private:
  Writer& out_;
  mutable std::mutex mutex_;
  bool failed_ = false;
};

}  // namespace corvane::mcp
