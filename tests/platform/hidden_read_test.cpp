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

TEST(HiddenReadTest, TerminateSignalRestoresTerminalAndExits130) {
  PtyProcess probe(kProbe, {}, {}, StdoutTo::kPipe);
  waitForHiddenRead(probe);
  probe.Signal(SIGTERM);
  ExitStatus status = probe.Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 130);
  EXPECT_EQ(probe.output(), "Secret: \r\n");
  EXPECT_TRUE(echoOn(probe.Attributes()));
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
}

}  // namespace
}  // namespace corvane::platform
