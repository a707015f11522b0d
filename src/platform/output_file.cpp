// OutputFile: create-or-truncate, whole writes, and a close whose failure is reported.
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/system_error.h"

namespace corvane::platform {

Result<OutputFile> OutputFile::Create(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return Fail(SystemError("open", path, EINVAL));
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Fail(SystemError("open", path, errno));
  }
  return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : writer_(std::move(other.writer_)), open_(std::exchange(other.open_, false)) {}

OutputFile::~OutputFile() {
  if (open_) {
    ::close(writer_.fd());
  }
}

Result<void> OutputFile::Write(std::string_view bytes) { return writer_.Write(bytes); }

Result<void> OutputFile::Close() {
  if (!open_) {
    return {};
  }
  open_ = false;
  // After close the descriptor is gone even when it fails (EINTR included), so no retry.
  if (::close(writer_.fd()) != 0) {
    return Fail(SystemError("close", writer_.name(), errno));
  }
  return {};
}

}  // namespace corvane::platform
