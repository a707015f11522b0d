// SignalCleanup, in child processes (the signals end them): the watched file goes (or the
// watched output is cut back), the signal still ends the process, ignored signals stay ignored.
#include "platform/signal_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::TempDir;
using test::WriteTestFile;

// Runs `body` in a forked child and returns its wait status; the child exits 0 after `body`.
int InChild(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST(SignalCleanupTest, EachSignalRemovesTheFileAndStillEndsTheProcess) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir tmp;
    const std::string path = tmp.Path(".out.tmp");
    WriteTestFile(path, "partial");
    int status = InChild([&] {
      SignalCleanup cleanup;
      cleanup.Watch(path);
      ::raise(signal);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(std::filesystem::exists(path)) << signal;
  }
}

TEST(SignalCleanupTest, ASignalBeforeTheFileIsWatchedWaitsForIt) {
  TempDir tmp;
  const std::string path = tmp.Path(".out.tmp");
  int status = InChild([&] {
    SignalCleanup cleanup;
    ::raise(SIGTERM);  // held: the file it must remove does not exist yet
    WriteTestFile(path, "partial");
    cleanup.Watch(path);
    ::_exit(3);  // not reached: the held signal acts as soon as the file is watched
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SignalCleanupTest, AfterTheCleanupEndsTheFileStaysAndSignalsActAsBefore) {
  TempDir tmp;
  const std::string path = tmp.Path("out.bin");
  WriteTestFile(path, "whole");
  int status = InChild([&] {
    {
      SignalCleanup cleanup;
      cleanup.Watch(path);
      cleanup.Watch("");  // renamed into place: no longer ours to remove
    }
    ::raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SignalCleanupTest, EachSignalCutsAWatchedOutputBack) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir tmp;
    const std::string path = tmp.Path("out.json");
    WriteTestFile(path, "before\n");
    int status = InChild([&] {
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      SignalCleanup cleanup;
      cleanup.CutBack(fd, 7);
      ASSERT_EQ(::write(fd, "{\"partial\":", 11), 11);
      ::raise(signal);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "before\n") << signal;
  }
}

TEST(SignalCleanupTest, IgnoredSignalsStayIgnored) {
  TempDir tmp;
  const std::string path = tmp.Path(".out.tmp");
  WriteTestFile(path, "partial");
  int status = InChild([&] {
    std::signal(SIGHUP, SIG_IGN);  // as under nohup
    SignalCleanup cleanup;
    cleanup.Watch(path);
    ::raise(SIGHUP);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace corvane::platform
