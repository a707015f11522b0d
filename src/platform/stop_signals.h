// StopSignals: SIGINT and SIGTERM turned into a byte on a pipe, for a loop that polls its input
// and must wind down in order (stop its work, clean up) before it ends as the signal asks.
#pragma once

#include "base/result.h"

namespace corvane::platform {

/// Once installed, SIGINT and SIGTERM write their number as one byte to fd() instead of ending
/// the process (one the process ignores stays ignored). Installed once per process.
class StopSignals {
 public:
  /// Installs the handlers. Fails with the system's reason when the pipe cannot be made.
  static Result<void> Install();
  /// The descriptor that becomes readable once a signal came (-1 before Install).
  static int fd();
  /// Puts the default handlers back and raises `signal`, so that the process ends with the status
  /// that names it; returns only if the signal does not end it.
  static void EndBy(int signal);
};

}  // namespace corvane::platform
