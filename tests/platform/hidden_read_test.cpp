// The hidden read under the interrupt guard, on a real pseudo-terminal: terminal modes during
// the read, the byte rules as a terminal delivers them, restoration, and interruption.
#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>

#include "support/pty.h"

namespace corvane::platform {
namespace {

using test::ExitStatus;
using test::PtyProcess;
using test::StdoutTo;

constexpr const char* kProbe = HIDDEN_READ_PROBE_BIN;

bool hiddenMode(const termios& t) {
  return (t.c_lflag & ECHO) == 0 && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ISIG) != 0 &&
         (t.c_iflag & ICRNL) != 0;
}

bool echoOn(const termios& t) { return (t.c_lflag & ECHO) != 0; }

// Starts the probe and waits until it reads with echo off.
void waitForHiddenRead(PtyProcess& probe) {
  ASSERT_TRUE(probe.ReadUntil("Secret: ")) << probe.output();
  ASSERT_TRUE(probe.WaitForAttributes(hiddenMode));
}

TEST(HiddenReadTest, ReadsWithoutEchoAndRestoresTheTerminal) {
  PtyProcess probe(kProbe, {}, {}, StdoutTo::kPipe);
  ASSERT_TRUE(echoOn(probe.Attributes()));
  waitForHiddenRead(probe);
  probe.Write("hunter2\b3 x\r");  // the terminal turns the carriage return into a newline
  ExitStatus status = probe.Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(probe.captured_stdout(), "line \"hunter3 x\"\n");
  EXPECT_EQ(probe.output(), "Secret: \r\n");  // nothing typed shows
  EXPECT_TRUE(echoOn(probe.Attributes()));
}

TEST(HiddenReadTest, EndOfInputEndsAStartedLineAndFailsAnEmptyOne) {
  PtyProcess started(kProbe, {}, {}, StdoutTo::kPipe);
  waitForHiddenRead(started);
  started.Write("ab\x04");  // the first end-of-file key hands over "ab", the second ends input
  started.Write("\x04");
  EXPECT_EQ(started.Wait().code, 0);
  EXPECT_EQ(started.captured_stdout(), "line \"ab\"\n");

  PtyProcess empty(kProbe, {}, {}, StdoutTo::kPipe);
  waitForHiddenRead(empty);
  empty.Write("\x04");
  EXPECT_EQ(empty.Wait().code, 1);
  EXPECT_EQ(empty.captured_stdout(), "read error \"EOF\"\n");
  EXPECT_TRUE(echoOn(empty.Attributes()));
}

TEST(HiddenReadTest, InterruptKeyRestoresTerminalAndExits130) {
  PtyProcess probe(kProbe, {}, {}, StdoutTo::kPipe);
  waitForHiddenRead(probe);
  probe.Write("half typed\x03");
  ExitStatus status = probe.Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 130);
  EXPECT_EQ(probe.output(), "Secret: \r\n");
  EXPECT_EQ(probe.captured_stdout(), "");
  EXPECT_TRUE(echoOn(probe.Attributes()));
}

// The quit key (Ctrl-\\) as the terminal sends it, and each guarded signal sent directly.
TEST(HiddenReadTest, EveryGuardedSignalRestoresTerminalAndExits130) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: send `signal` instead
    int signal;
  };
  const Case cases[] = {
      {"quit key", "half typed\x1c", 0}, {"terminate", nullptr, SIGTERM},
      {"hang-up", nullptr, SIGHUP},      {"quit", nullptr, SIGQUIT},
      {"interrupt", nullptr, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyProcess probe(kProbe, {}, {}, StdoutTo::kPipe);
    waitForHiddenRead(probe);
    if (c.typed != nullptr) {
      probe.Write(c.typed);
    } else {
      probe.Signal(c.signal);
    }
    ExitStatus status = probe.Wait();
    EXPECT_TRUE(status.exited) << "ended by signal " << status.signal;
    EXPECT_EQ(status.code, 130);
    EXPECT_EQ(probe.output(), "Secret: \r\n");
    EXPECT_EQ(probe.captured_stdout(), "");
    EXPECT_TRUE(echoOn(probe.Attributes()));
  }
}

TEST(HiddenReadTest, AfterTheReadSignalsNoLongerReachTheWatcher) {
  PtyProcess probe(kProbe, {"then-read"}, {}, StdoutTo::kPipe);
  waitForHiddenRead(probe);
  probe.Write("key\n");
  ASSERT_TRUE(probe.ReadUntil("unguarded")) << probe.output();
  probe.Write("\x03");
  ExitStatus status = probe.Wait();
  EXPECT_FALSE(status.exited);  // the default action, not the watcher's exit 130
  EXPECT_EQ(status.signal, SIGINT);
  EXPECT_EQ(probe.captured_stdout(), "line \"key\"\n");

  PtyProcess hung_up(kProbe, {"then-read"}, {}, StdoutTo::kPipe);
  waitForHiddenRead(hung_up);
  hung_up.Write("key\n");
  ASSERT_TRUE(hung_up.ReadUntil("unguarded")) << hung_up.output();
  hung_up.Signal(SIGHUP);
  ExitStatus after_hang_up = hung_up.Wait();
  EXPECT_FALSE(after_hang_up.exited);
  EXPECT_EQ(after_hang_up.signal, SIGHUP);
}

}  // namespace
}  // namespace corvane::platform
