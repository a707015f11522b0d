// UndoableOutput: which outputs can take writes back, and how (ftruncate and a seek back).
#include "platform/undoable_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/descriptor.h"
#include "platform/system_error.h"

namespace corvane::platform {
namespace {

bool IsNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// A second descriptor on the file behind `fd`, for reading. A redirection opens standard output
// for writing only: the file is then opened again (if its permissions allow).
int OpenForReading(int fd, int flags) {
  if ((flags & O_ACCMODE) == O_RDWR) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  return ReopenForReading(fd);
}

}  // namespace

std::optional<UndoableOutput> UndoableOutput::Of(FdWriter& out, int also_written) {
  const int fd = out.fd();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::nullopt;
  }
  if (IsNullDevice(st)) {
    return UndoableOutput(out, -1, 0);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (!S_ISREG(st.st_mode) || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return std::nullopt;
  }
  struct stat other {};
  if (also_written >= 0 && ::fstat(also_written, &other) == 0 && other.st_dev == st.st_dev &&
      other.st_ino == st.st_ino) {
    return std::nullopt;
  }
  // Written before its end, the file would lose bytes that were there before: cutting it back
  // cannot bring them back.
  if ((flags & O_APPEND) != 0 || ::lseek(fd, 0, SEEK_CUR) != st.st_size) {
    return std::nullopt;
  }
  const int read_fd = OpenForReading(fd, flags);
  if (read_fd < 0) {
    return std::nullopt;
  }
  return UndoableOutput(out, read_fd, static_cast<uint64_t>(st.st_size));
}

UndoableOutput::UndoableOutput(UndoableOutput&& other) noexcept
    : out_(other.out_),
      read_fd_(std::exchange(other.read_fd_, -1)),
      start_(other.start_),
      written_(other.written_) {}

UndoableOutput::~UndoableOutput() {
  if (read_fd_ >= 0) {
    ::close(read_fd_);
  }
}

Result<void> UndoableOutput::Write(std::string_view bytes) {
  written_ += bytes.size();  // a failed write may still have written some: Undo cuts them too
  return out_.Write(bytes);
}

Result<void> UndoableOutput::ReadBack(uint64_t offset, char* to, size_t size) const {
  if (discards()) {
    return Fail(SystemError("read", out_.name(), EBADF));
  }
  while (size > 0) {
    const ssize_t n = ::pread(read_fd_, to, size, static_cast<off_t>(start_ + offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return Fail(SystemError("read", out_.name(), n < 0 ? errno : EIO));
    }
    to += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Result<void> UndoableOutput::Undo() {
  if (discards() || written_ == 0) {
    written_ = 0;
    return {};
  }
  if (::ftruncate(out_.fd(), static_cast<off_t>(start_)) != 0 ||
      ::lseek(out_.fd(), static_cast<off_t>(start_), SEEK_SET) < 0) {
    return Fail(SystemError("truncate", out_.name(), errno));
  }
  written_ = 0;
  return {};
}

}  // namespace corvane::platform
