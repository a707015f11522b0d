// Terminal services without a child process: the line-reading rules (on pipes), terminal
// detection, and the failures on descriptors that are not terminals.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace corvane::platform {
namespace {

// A pipe holding `input`, its write end closed so that the reader meets end of input.
class InputPipe {
 public:
  explicit InputPipe(std::string_view input) {
    // A fatal gtest assertion returns from the function it is in, which a constructor does not
    // allow, so both checks here are EXPECT.
    EXPECT_EQ(::pipe(fds_), 0);
    // The input is written whole before the test reads any of it, on the same thread, so it must
    // fit the pipe's buffer; a larger one would block here for good.
    EXPECT_EQ(::write(fds_[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds_[1]);
  }
  ~InputPipe() { ::close(fds_[0]); }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(ReadLineTest, ByteRules) {
  struct Case {
    std::string input;
    std::string line;
  };
  // A backspace removes the byte kept before it: "abx\bc" drops the x and gives "abc". With
  // nothing left to remove it does nothing, so "\b\ba" gives "a". Carriage returns are dropped
  // wherever they stand: "a\rb\r" gives "ab". Blanks, NUL and bytes that are not UTF-8 stay. The
  // NUL case passes its lengths, 9 with the newline and 8 without, because a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"secret\n", "secret"},
      {"abx\bc\n", "abc"},
      {"\b\ba\n", "a"},
      {"ab\b\b\b\n", ""},
      {"a\r\nb\n", "a"},
      {"a\rb\r\n", "ab"},
      {"\n", ""},
      {"  key with blanks \t\n", "  key with blanks \t"},
      {"no newline", "no newline"},
      {std::string("nul\0byte\n", 9), std::string("nul\0byte", 8)},
      {"\xff\xfe\n", "\xff\xfe"},
  };
  for (const Case& c : cases) {
    InputPipe pipe(c.input);
    Result<std::string> line = ReadLine(pipe.fd(), "/dev/stdin");
    ASSERT_TRUE(line) << c.input << ": " << line.error().message();
    EXPECT_EQ(*line, c.line) << c.input;
  }
}

TEST(ReadLineTest, StopsAfterTheNewline) {
  // Both calls share nothing but the descriptor, so bytes read past the newline by the first would
  // be lost to the second.
  InputPipe pipe("first\nsecond");
  EXPECT_EQ(ReadLine(pipe.fd(), "/dev/stdin").value(), "first");
  EXPECT_EQ(ReadLine(pipe.fd(), "/dev/stdin").value(), "second");
}

TEST(ReadLineTest, EndOfInputAtTheStartIsEOF) {
  // The dropped "\r" counts as no input: the line is still empty when the pipe ends.
  for (const char* input : {"", "\r"}) {
    InputPipe pipe(input);
    Result<std::string> line = ReadLine(pipe.fd(), "/dev/stdin");
    ASSERT_FALSE(line) << input;
    EXPECT_EQ(line.error().message(), "EOF");
  }
  // A line that backspaces emptied again is empty when input ends.
  InputPipe erased("a\b");
  Result<std::string> line = ReadLine(erased.fd(), "/dev/stdin");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "EOF");
}

TEST(ReadLineTest, ReadErrorNamesTheStream) {
  // The descriptor is open but not for reading, so the read itself fails with EBADF. The expected
  // message carries the name passed in, not the file opened here.
  int fd = ::open("/dev/null", O_WRONLY);
  Result<std::string> line = ReadLine(fd, "/dev/stdin");
  ::close(fd);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "read /dev/stdin: bad file descriptor");
}

TEST(TerminalTest, DetectsTerminals) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(IsTerminal(slave));
  InputPipe pipe("");
  EXPECT_FALSE(IsTerminal(pipe.fd()));
  EXPECT_FALSE(IsTerminal(-1));

  Result<TerminalState> state = TerminalState::Save(slave);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_TRUE(state->Restore());
  ::close(slave);
  ::close(master);
}

TEST(TerminalTest, ColumnsAreTheTerminalsWidthAndZeroElsewhere) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 132;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  EXPECT_EQ(TerminalColumns(slave), 132);
  size.ws_col = 40;  // the window narrows
  // The size is set on the master side and asked for on the slave side, so the second answer, 40
  // after 132, shows that the width is looked up at each call.
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(TerminalColumns(slave), 40);
  InputPipe pipe("");
  EXPECT_EQ(TerminalColumns(pipe.fd()), 0);
  EXPECT_EQ(TerminalColumns(-1), 0);
  ::close(slave);
  ::close(master);
}

TEST(TerminalTest, NonTerminalsFailWithTheSystemReason) {
  // A complete line is waiting in the pipe, so the hidden read below fails because echo cannot be
  // turned off, not for want of input.
  InputPipe pipe("typed\n");
  Result<TerminalState> state = TerminalState::Save(pipe.fd());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message(), "inappropriate ioctl for device");
  Result<std::string> line = ReadHiddenLine(pipe.fd(), "/dev/stdin");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "inappropriate ioctl for device");
}

}  // namespace
}  // namespace corvane::platform
