// The pseudo-terminal test helper itself: terminal and piped output, typing, environment,
// exit statuses and signals.
#include "support/pty.h"

#include <gtest/gtest.h>

#include <csignal>

namespace corvane::test {
namespace {

// Runs shell scripts on a pseudo-terminal and checks what PtyProcess reports of them. Scripts
// print a marker, ReadUntil waits for it, Write or Signal acts on the waiting process, and Wait
// yields the exit status, after which the collected output is compared.
TEST(PtyProcessTest, SeparatesPipedStdoutFromTheTerminal) {
  // The script exits with 9 unless input and standard error are terminals and standard output is
  // not, so a wrong setup cannot pass for the expected 3.
  PtyProcess sh(
      "/bin/sh",
      {"-c",
       "test -t 0 && test -t 2 && ! test -t 1 || exit 9; printf 'out\\n';"
       " printf 'prompt> ' >&2; read x; printf 'got %s %s\\n' \"$x\" \"$FOO\" >&2; exit 3"},
      {"FOO=bar"}, StdoutTo::kPipe);
  // Typing only after the prompt fixes the order of prompt and echo in the output compared below.
  ASSERT_TRUE(sh.ReadUntil("prompt> ")) << sh.output();
  sh.Write("hello\n");
  ExitStatus status = sh.Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 3);
  EXPECT_EQ(sh.captured_stdout(), "out\n");
  // The terminal echoes what was typed and writes newlines as CR LF.
  EXPECT_EQ(sh.output(), "prompt> hello\r\ngot hello bar\r\n");
  EXPECT_NE(sh.Attributes().c_lflag & ECHO, 0u);
}

TEST(PtyProcessTest, StdoutOnTheTerminalByDefault) {
  PtyProcess sh("/bin/sh", {"-c", "test -t 1 && printf 'on terminal\\n'"}, {});
  EXPECT_EQ(sh.Wait().code, 0);
  EXPECT_EQ(sh.output(), "on terminal\r\n");
  EXPECT_EQ(sh.captured_stdout(), "");
}

TEST(PtyProcessTest, ReportsSignalsAndMissingPatterns) {
  PtyProcess sh("/bin/sh", {"-c", "printf 'ready\\n'; while :; do sleep 1; done"}, {});
  ASSERT_TRUE(sh.ReadUntil("ready"));
  EXPECT_FALSE(sh.ReadUntil("never printed", std::chrono::milliseconds(50)));
  sh.Signal(SIGTERM);
  ExitStatus status = sh.Wait();
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, SIGTERM);

  // A program that cannot be started shows up as exit status 127, the shell's convention for a
  // command not found.
  PtyProcess missing("/nonexistent/program", {}, {});
  EXPECT_EQ(missing.Wait().code, 127);
}

}  // namespace
}  // namespace corvane::test
