// The descriptor calls of platform/descriptor.h, in whichever form this build uses (Linux's or
// the portable one, forced by FORCE_PORTABLE_PATHS).
#include "platform/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/os_calls.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::TempDir;
using test::WriteTestFile;

bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool nonBlocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

TEST(OpenPipeTest, BothEndsCloseOnExecAndBlockAsAsked) {
  for (PipeMode mode : {PipeMode::kBlocking, PipeMode::kNonBlocking}) {
    const bool want_non_blocking = mode == PipeMode::kNonBlocking;
    SCOPED_TRACE(want_non_blocking ? "non-blocking" : "blocking");
    int fds[2] = {-1, -1};
    ASSERT_EQ(OpenPipe(fds, mode), 0);
    for (int fd : fds) {
      EXPECT_TRUE(closeOnExec(fd));
      EXPECT_EQ(nonBlocking(fd), want_non_blocking);
    }
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ::close(fds[1]);
    EXPECT_EQ(readAll(fds[0]), "abc");
    ::close(fds[0]);
  }
}

TEST(ReopenForReadingTest, ReadsAFileOpenForWritingOnly) {
  TempDir tmp;
  const std::string path = tmp.Path("out.json");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "{}\n", 3), 3);
  const int reader = ReopenForReading(fd);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(closeOnExec(reader));
  EXPECT_EQ(::fcntl(reader, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(readAll(reader), "{}\n");
  ::close(reader);
  ::close(fd);
}

// Something else put at the path (another file, or a FIFO that no one writes): the
// descriptor's own file is read, or none, never the newcomer, and nothing waits for a writer.
TEST(ReopenForReadingTest, NeverReadsWhatWasPutAtThePathSince) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "another file");
    TempDir tmp;
    const std::string path = tmp.Path("out.json");
    WriteTestFile(path, "mine");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string other = tmp.Path("other");
    if (fifo) {
      ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
    } else {
      WriteTestFile(other, "theirs");
    }
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

    const int reader = ReopenForReading(fd);
    if (kLinuxCalls) {
      ASSERT_GE(reader, 0) << "/proc reaches a file that is no longer at its path";
      EXPECT_EQ(readAll(reader), "mine");
      ::close(reader);
    } else {
      EXPECT_LT(reader, 0) << "read \"" << (reader >= 0 ? readAll(reader) : "") << "\"";
    }
    ::close(fd);
  }
}

TEST(ReopenForReadingTest, FailsOnAClosedDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_LT(ReopenForReading(fds[0]), 0);
}

TEST(SendWithoutSigpipeTest, APeerThatHasGoneIsAnErrorNotASignal) {
  // The portable form leaves SIGPIPE to the caller, who ignores it (as the emulator does).
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  if (!kLinuxCalls) ::sigaction(SIGPIPE, &ignore, &previous);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(SendWithoutSigpipe(pair[0], "ab", 2), 2);
  ::close(pair[1]);
  errno = 0;
  EXPECT_EQ(SendWithoutSigpipe(pair[0], "cd", 2), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(pair[0]);
  if (!kLinuxCalls) ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace corvane::platform
