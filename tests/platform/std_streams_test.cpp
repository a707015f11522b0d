// Closed standard descriptors are reserved on /dev/null yet still fail every read and write,
// and open ones stay as they are. Each case runs in a child process, whose descriptors it may
// close.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

// What the child found wrong, as its exit status.
enum Finding : int {
  kAllWell = 0,
  kStillClosed = 10,  // + fd: a closed descriptor was not reserved
  kUsable = 20,       // + fd: a reserved descriptor could be read or written
  kReplaced = 30,     // + fd: an open descriptor was changed
  kNumberTaken = 40,  // a later open() got a standard number
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only async-signal-safe calls: the child of a test process that may run threads.
[[noreturn]] void checkInChild(const std::vector<int>& to_close) {
  struct stat before[3] = {};
  for (int fd = 0; fd < 3; ++fd) {
    ::fstat(fd, &before[fd]);
  }
  for (int fd : to_close) {
    ::close(fd);
  }
  ReserveStandardStreams();
  for (int fd = 0; fd < 3; ++fd) {
    bool was_closed = false;
    for (int c : to_close) {
      was_closed = was_closed || c == fd;
    }
    if (::fcntl(fd, F_GETFD) == -1) {
      ::_exit(kStillClosed + fd);
    }
    char byte = 'x';
    if (was_closed) {
      ssize_t n = fd == 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
      if (n != -1 || errno != EBADF) {
        ::_exit(kUsable + fd);
      }
      continue;
    }
    struct stat now = {};
    if (::fstat(fd, &now) != 0 || !sameFile(now, before[fd])) {
      ::_exit(kReplaced + fd);
    }
  }
  int later = ::open("/dev/null", O_RDWR);
  ::_exit(later > 2 ? kAllWell : kNumberTaken);
}

int runChild(const std::vector<int>& to_close) {
  pid_t pid = ::fork();
  if (pid == 0) {
    checkInChild(to_close);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(StdStreamsTest, ClosedDescriptorsAreReservedAndStillFail) {
  const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& to_close : cases) {
    EXPECT_EQ(runChild(to_close), kAllWell) << ::testing::PrintToString(to_close);
  }
}

}  // namespace
}  // namespace corvane::platform
