// FdWriter: whole writes to a file descriptor.
#include "platform/fd_writer.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace corvane::platform {

Result<void> FdWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Copied at once, since later calls may change errno; the message and lastError() then
      // agree.
      last_error_ = errno;
      return Fail(SystemError("write", name_, last_error_));
    }
    // A write may accept only part of the bytes, for instance on a pipe. The loop goes on with the
    // remainder until nothing is left.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

FdWriter& Stdout() {
  static FdWriter writer(STDOUT_FILENO, "/dev/stdout");
  return writer;
}

FdWriter& Stderr() {
  static FdWriter writer(STDERR_FILENO, "/dev/stderr");
  return writer;
}

}  // namespace corvane::platform
