// BrokenPipeGuard: a write on a closed connection fails with EPIPE on the guarded thread, the
// SIGPIPE it raised is taken back, and nothing else (other threads, the disposition) changes.
#include "platform/sigpipe.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

bool Blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool Pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(BrokenPipeGuardTest, AWriteOnAClosedConnectionFailsAndLeavesNoSignal) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  ASSERT_EQ(before.sa_handler, SIG_DFL) << "the test needs SIGPIPE's default: it would kill us";
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  // A thread that runs before the guard (a new one would inherit the guarded mask) looks at
  // its own mask while the guard lives.
  std::promise<void> guarded;
  bool other_thread_blocked = true;
  std::thread other([&] {
    guarded.get_future().wait();
    other_thread_blocked = Blocked();
  });
  {
    BrokenPipeGuard guard;
    EXPECT_TRUE(Blocked());
    guarded.set_value();
    other.join();
    EXPECT_FALSE(other_thread_blocked);
    errno = 0;
    EXPECT_EQ(::write(fds[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_TRUE(Pending());
  }
  EXPECT_FALSE(Pending());
  EXPECT_FALSE(Blocked());
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  ::close(fds[0]);
}

TEST(BrokenPipeGuardTest, ASignalPendingBeforeTheGuardStaysPending) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t saved;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe, &saved), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGPIPE), 0);
  { BrokenPipeGuard guard; }
  EXPECT_TRUE(Pending());  // not the guard's to take
  EXPECT_TRUE(Blocked());  // and the mask is as the guard found it
  int taken = 0;
  sigwait(&pipe, &taken);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace
}  // namespace corvane::platform
