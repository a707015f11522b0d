// SignalCleanup: a file that must not outlive a process ended by a signal (the temporary file of
// a download), removed before the signal takes its usual effect.
#pragma once

#include <string>

namespace corvane::platform {

/// For its lifetime, SIGINT, SIGTERM and SIGHUP remove the watched file and then end the process
/// as they would have, so its status still names the signal. A signal the process ignores stays
/// ignored. Only one may be alive at a time.
class SignalCleanup {
 public:
  /// Installs the handlers and holds the three signals back until Watch, so that a file created
  /// in between cannot escape them. Never fails: a handler the system refuses leaves that
  /// signal as it was.
  SignalCleanup();
  /// Puts the earlier handlers back, then lets through any signal still held.
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  /// From now on a signal removes the file at `path` ("" for none), and signals are no longer
  /// held: one that came meanwhile acts at once.
  void Watch(std::string path);

 private:
  std::string path_;
};

}  // namespace corvane::platform
