// SignalCleanup: a file that must not outlive a process ended by a signal (the temporary file of
// a download), removed before the signal takes its usual effect; or bytes written to an output
// that must not outlive it (a result written while it arrives), cut off again.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::platform {

/// For its lifetime, SIGINT, SIGTERM and SIGHUP remove the watched file (or cut the watched
/// output back) and then end the process as they would have, so its status still names the
/// signal. A signal the process ignores stays ignored. Only one may be alive at a time.
class SignalCleanup {
 public:
  /// Installs the handlers and holds the three signals back until Watch or CutBack, so that a file
  /// created in between cannot escape them. Never fails: a handler the system refuses leaves that
  /// signal as it was.
  SignalCleanup();
  /// Puts the earlier handlers back, then lets through any signal still held.
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  /// From now on a signal removes the file at `path` ("" for none), and signals are no longer
  /// held: one that came meanwhile acts at once.
  void Watch(std::string path);
  /// From now on a signal cuts the regular file open as `fd` back to `length` bytes, and
  /// signals are no longer held. Later writes to `fd` by other threads are sent to the null
  /// device first, so that none lands after the cut (one already under way may still).
  void CutBack(int fd, uint64_t length);

 private:
  std::string path_;
};

}  // namespace corvane::platform
