// One writer for many threads: a lock around each write.
#include "mcp/line_writer.h"

namespace corvane::mcp {

Result<void> LineWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Result<void> written = out_.Write(bytes);
  if (!written) {
    failed_ = true;
  }
  return written;
}

bool LineWriter::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace corvane::mcp
