// Child processes: PATH lookup, detached starts (arguments, null streams, no zombie, failures)
// and the browser opener.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteTestFile;

// Runs small shell scripts from temporary directories to check program lookup, detached starts and
// the browser opener. A recorder script writes what it was given to a file, awaitRecord polls for
// that file, and expectNoChildLeft asks the kernel whether the test process still has children.
// Tests that depend on the search path replace PATH through ScopedEnv, because the lookup reads it
// from the environment.
void writeProgram(const std::string& path, const std::string& text, mode_t mode = 0755) {
  WriteTestFile(path, text);
  // Sets the exact mode whatever the creation mask is; the lookup tests depend on the execute
  // bits.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A script that records its arguments and where its standard streams point, then renames the
// record into place so that a reader never sees half of it.
std::string recorderScript(const std::string& record) {
  // Quoted for the shell, so blanks in the path are harmless, but a single quote in it would break
  // the script.
  const std::string part = "'" + record + ".part'";
  // The script sets its own PATH because a test may have cut PATH down to a directory without
  // readlink or mv. "$$" stays the main shell's id inside $(...), so the links read are the
  // script's own streams and not the substitution's pipe. They are read before the braces redirect
  // output. The record holds the argument count, the arguments one to a line, then the three
  // stream targets.
  return "#!/bin/sh\n"
         "PATH=/usr/bin:/bin\n"
         "s0=$(readlink /proc/$$/fd/0) s1=$(readlink /proc/$$/fd/1) s2=$(readlink /proc/$$/fd/2)\n"
         "{ echo \"$#\"; printf '%s\\n' \"$@\" \"$s0\" \"$s1\" \"$s2\"; } > " +
         part + "\nmv " + part + " '" + record + "'\n";
}

// The record once the detached program wrote it (it runs on its own schedule).
std::string awaitRecord(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // A failed read only means that the record is not there yet; the rename makes the first
    // successful read a complete one.
    if (Result<std::string> content = ReadFile(path)) return *content;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the detached program wrote no record at " << path;
  return "";
}

void expectNoChildLeft() {
  int status = 0;
  // With WNOHANG, 0 would mean a child still running and a positive value one that had ended
  // unreaped. Only -1 with ECHILD means that there are no children, so a test must not have
  // started others.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(LookPathTest, SearchesPathForExecutableFiles) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.Path("bin/dir"));
  writeProgram(tmp.Path("bin/tool"), "#!/bin/sh\n");
  writeProgram(tmp.Path("bin/data"), "", 0644);
  // The absent directory comes first, so finding "tool" also shows that the search goes on past
  // it.
  ScopedEnv path("PATH", "/nonexistent:" + tmp.Path("bin"));

  EXPECT_EQ(LookPath("tool").value(), tmp.Path("bin/tool"));
  // "data" has no execute bit, "dir" is a directory, and the last two match no file; all give the
  // same message.
  for (const char* missing : {"data", "dir", "nothing-here", ""}) {
    Result<std::string> found = LookPath(missing);
    ASSERT_FALSE(found) << missing;
    EXPECT_EQ(found.error().message(),
              "exec: \"" + std::string(missing) + "\": executable file not found in $PATH");
  }
  // A name with a slash is checked as a path and not searched for, so its failure carries the
  // reason from stat.
  EXPECT_EQ(LookPath(tmp.Path("bin/tool")).value(), tmp.Path("bin/tool"));
  EXPECT_EQ(LookPath(tmp.Path("bin/none")).error().message(),
            "stat " + tmp.Path("bin/none") + ": no such file or directory");
}

TEST(StartDetachedTest, PassesArgumentsVerbatimWithNullStreamsAndLeavesNoZombie) {
  TempDir tmp;
  writeProgram(tmp.Path("recorder"), recorderScript(tmp.Path("record")));
  // A shell would split or expand the blank, "&", "$HOME", ";" and quote. The count of 1 in the
  // record shows that the address arrived as a single argument.
  const std::string address = "https://x.example/p?a=1&b=$HOME c;'";
  ASSERT_TRUE(StartDetached(tmp.Path("recorder"), {address}));
  // Checked before waiting for the record, so it must hold even if the program is still running.
  expectNoChildLeft();
  EXPECT_EQ(awaitRecord(tmp.Path("record")),
            "1\n" + address + "\n/dev/null\n/dev/null\n/dev/null\n");
}

TEST(StartDetachedTest, ReportsProgramsThatCannotRun) {
  TempDir tmp;
  // The execute bit is set, so only the exec itself fails, and that error has to get back from the
  // new process to the caller.
  writeProgram(tmp.Path("not-a-program"), "plain text without an interpreter line\n");
  Result<void> started = StartDetached(tmp.Path("not-a-program"), {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(),
            "fork/exec " + tmp.Path("not-a-program") + ": exec format error");

  ScopedEnv path("PATH", tmp.path());
  Result<void> missing = StartDetached("corvane-no-such-program", {"x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "exec: \"corvane-no-such-program\": executable file not found in $PATH");
  expectNoChildLeft();
}

TEST(OpenInBrowserTest, StartsThePlatformOpenerWithTheAddress) {
  TempDir tmp;
  const std::string opener(BrowserOpener());
  EXPECT_TRUE(opener == "open" || opener == "xdg-open");
  // With only the temporary directory in PATH, no real browser can open. The opener is absent at
  // first; then the recorder takes its name.
  ScopedEnv path("PATH", tmp.path());
  Result<void> absent = OpenInBrowser("https://x");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(),
            "exec: \"" + opener + "\": executable file not found in $PATH");

  writeProgram(tmp.Path(opener), recorderScript(tmp.Path("record")));
  const std::string address =
      "https://dev.example/personal-tokens?autoCreate=true&name=Corvane%20CLI";
  ASSERT_TRUE(OpenInBrowser(address));
  EXPECT_EQ(awaitRecord(tmp.Path("record")),
            "1\n" + address + "\n/dev/null\n/dev/null\n/dev/null\n");
  expectNoChildLeft();
}

}  // namespace
}  // namespace corvane::platform
