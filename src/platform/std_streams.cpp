// Reserving closed standard descriptors on /dev/null.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::platform {

void ReserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lower descriptors are open by now, so open() returns the lowest free one: `fd`.
    int flags = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
      ::close(opened);
    }
  }
}

}  // namespace corvane::platform
