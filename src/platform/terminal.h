// Terminal services: whether a descriptor is a terminal, saving and restoring its attributes,
// and reading a line with echo off.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

struct termios;

namespace corvane::platform {

/// Whether `fd` refers to a terminal.
bool IsTerminal(int fd);

/// The width in columns of terminal `fd`; 0 when it is not a terminal or does not say.
int TerminalColumns(int fd);

/// The attributes of a terminal at one moment, to be set back later. Copies share the saved
/// attributes, which never change, so another thread may restore them.
class TerminalState {
 public:
  /// The current attributes of terminal `fd`. Fails with the system's reason (for example
  /// "inappropriate ioctl for device" when `fd` is not a terminal).
  static Result<TerminalState> Save(int fd);

  /// Sets the saved attributes again, immediately. Fails with the system's reason.
  Result<void> Restore() const;

  int fd() const { return fd_; }

 private:
  TerminalState(int fd, std::shared_ptr<const ::termios> saved);
  int fd_;
  std::shared_ptr<const ::termios> saved_;
};

/// Reads one line from terminal `fd` without echoing it: for the read the terminal has echo
/// off, line input and signal characters on, and carriage return mapped to newline; its
/// previous attributes are restored on every path. Byte rules as in ReadLine. Fails with the
/// terminal's error, the read error (named after `name`, e.g. "/dev/stdin") or "EOF".
Result<std::string> ReadHiddenLine(int fd, std::string_view name);

/// Reads one line from `fd` one byte at a time (internal, used by ReadHiddenLine): 0x08
/// removes the last byte, a newline ends the line and is not kept, a carriage return is
/// dropped. End of input ends a non-empty line; on an empty one it fails with "EOF". A read
/// error fails with "read <name>: <reason>".
Result<std::string> ReadLine(int fd, std::string_view name);

}  // namespace corvane::platform
