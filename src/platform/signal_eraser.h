// SignalEraser: a status line on a terminal that a process ended by Ctrl-C (or SIGTERM, SIGHUP)
// must not leave behind, blanked before the signal takes its usual effect.
#pragma once

#include <cstddef>

namespace corvane::platform {

/// For its lifetime, SIGINT, SIGTERM and SIGHUP first blank the line last reported with Shown
/// on `fd` (a carriage return, blanks, a carriage return: all written from the handler with
/// write(2) alone), then end the process as they would have, so its status still names the
/// signal. A signal the process ignores stays ignored. Only one may be alive at a time; it may
/// live around a SignalCleanup, each handler passing the signal on to the one before it.
class SignalEraser {
 public:
  /// Installs the handlers. Never fails: a handler the system refuses leaves that signal as it
  /// was.
  explicit SignalEraser(int fd);
  /// Puts the earlier handlers back.
  ~SignalEraser();
  SignalEraser(const SignalEraser&) = delete;
  SignalEraser& operator=(const SignalEraser&) = delete;

  /// The line on the terminal is now `width` columns long (0: none), on a terminal `columns`
  /// wide. The blanks also cover the "^C" that the terminal echoes after it, but never run past
  /// the row.
  void Shown(size_t width, size_t columns);
};

}  // namespace corvane::platform
