// The Linux and portable forms of the descriptor calls of platform/descriptor.h.
#include "platform/descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/os_calls.h"

namespace corvane::platform {
namespace {

#if !defined(PLATFORM_LINUX_CALLS)
// Closes `fd` without losing the errno of the failure that made us close it.
void closeKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

bool addFlags(int fd, int descriptor_flags, int status_flags) {
  const int fd_flags = ::fcntl(fd, F_GETFD);
  const int fl_flags = ::fcntl(fd, F_GETFL);
  return fd_flags >= 0 && fl_flags >= 0 && ::fcntl(fd, F_SETFD, fd_flags | descriptor_flags) == 0 &&
         ::fcntl(fd, F_SETFL, fl_flags | status_flags) == 0;
}

bool clearStatusFlag(int fd, int flag) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~flag) == 0;
}

// The path by which `fd`'s file was opened, as the system knows it now; empty when it cannot
// tell.
std::string descriptorPath(int fd) {
#if defined(F_GETPATH)
  char path[PATH_MAX];
  if (::fcntl(fd, F_GETPATH, path) == 0) return path;
  return "";
#else
  // Systems without F_GETPATH that have /proc (Linux, with FORCE_PORTABLE_PATHS) name the file
  // by its link there.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  return std::string(path, static_cast<size_t>(length));
#endif
}
#endif

}  // namespace

int OpenPipe(int fds[2], PipeMode mode) {
  const int status_flags = mode == PipeMode::kNonBlocking ? O_NONBLOCK : 0;
#if defined(PLATFORM_LINUX_CALLS)
  return ::pipe2(fds, O_CLOEXEC | status_flags);
#else
  if (::pipe(fds) != 0) return -1;
  if (!addFlags(fds[0], FD_CLOEXEC, status_flags) || !addFlags(fds[1], FD_CLOEXEC, status_flags)) {
    closeKeepingErrno(fds[0]);
    closeKeepingErrno(fds[1]);
    return -1;
  }
  return 0;
#endif
}

int ReopenForReading(int fd) {
#if defined(PLATFORM_LINUX_CALLS)
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
#else
  struct stat held {};
  if (::fstat(fd, &held) != 0) return -1;
  const std::string path = descriptorPath(fd);
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Not blocking: a FIFO put at the path would otherwise wait for a writer.
  const int reopened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (reopened < 0) return -1;
  struct stat found {};
  if (::fstat(reopened, &found) != 0) {
    closeKeepingErrno(reopened);
    return -1;
  }
  if (found.st_dev != held.st_dev || found.st_ino != held.st_ino) {
    ::close(reopened);
    errno = ENOENT;  // the file is no longer at the path it was opened by
    return -1;
  }
  if (!clearStatusFlag(reopened, O_NONBLOCK)) {
    closeKeepingErrno(reopened);
    return -1;
  }
  return reopened;
#endif
}

ssize_t SendWithoutSigpipe(int socket, const void* data, size_t size) {
#if defined(PLATFORM_LINUX_CALLS)
  return ::send(socket, data, size, MSG_NOSIGNAL);
#else
  return ::send(socket, data, size, 0);
#endif
}

}  // namespace corvane::platform
