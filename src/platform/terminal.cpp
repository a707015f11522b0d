// Terminal services on POSIX terminals.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace corvane::platform {

// Wraps isatty, ioctl and the termios calls, and collects lines from plain read calls. The pieces
// meet in ReadHiddenLine, which saves the attributes, switches echo off, lets ReadLine gather the
// line and then restores, so the save has to come before the change.
bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

TerminalState::TerminalState(int fd, std::shared_ptr<const ::termios> saved)
    : fd_(fd), saved_(std::move(saved)) {}

Result<TerminalState> TerminalState::Save(int fd) {
  auto saved = std::make_shared<::termios>();
  if (::tcgetattr(fd, saved.get()) != 0) {
    return Fail(ErrnoText(errno));
  }
  return TerminalState(fd, std::move(saved));
}

Result<void> TerminalState::Restore() const {
  if (::tcsetattr(fd_, TCSANOW, saved_.get()) != 0) {
    return Fail(ErrnoText(errno));
  }
  return {};
}

Result<std::string> ReadLine(int fd, std::string_view name) {
  std::string line;
  for (;;) {
    char byte = 0;
    // Asking for one byte at a time leaves whatever follows the newline unread, for the next
    // reader of `fd`.
    ssize_t n = ::read(fd, &byte, 1);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail(SystemError("read", name, errno));
    }
    if (n == 0) {
      if (line.empty()) {
        return Fail("EOF");
      }
      return line;
    }
    switch (byte) {
      case '\b':
        if (!line.empty()) {
          line.pop_back();
        }
        break;
      case '\n':
        return line;
      case '\r':
        break;
      default:
        line += byte;
    }
  }
}

Result<std::string> ReadHiddenLine(int fd, std::string_view name) {
  Result<TerminalState> previous = TerminalState::Save(fd);
  if (!previous) {
    return Fail(previous.error());
  }

  ::termios hidden{};
  // Fetched a second time because the saved copy is const and has to stay as it was for Restore.
  if (::tcgetattr(fd, &hidden) != 0) {
    return Fail(ErrnoText(errno));
  }
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ICANON | ISIG;
  hidden.c_iflag |= ICRNL;
  if (::tcsetattr(fd, TCSANOW, &hidden) != 0) {
    return Fail(ErrnoText(errno));
  }

  // Held instead of returned at once, so that Restore also runs after a failed read.
  Result<std::string> line = ReadLine(fd, name);
  Result<void> restored = previous->Restore();
  // A read error wins over a failed restore.
  if (line && !restored) {
    return Fail(restored.error());
  }
  return line;
}

}  // namespace corvane::platform
