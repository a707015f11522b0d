// What the client tells during a command, shown on standard error: the trace of the HTTP traffic
// when CORVANE_DEBUG is "api", and a progress line while a transfer or listing runs on a terminal.
#pragma once

#include "client/client.h"

namespace corvane::cmd {

/// What a progress line counts.
enum class ProgressOf { kBytes, kPages };

/// Prepares the command's observer for `client`: when CORVANE_DEBUG is "api" (any other value,
/// or none, traces nothing), every exchange of a call that carries callContext() is traced on
/// standard error with the client's API key masked. Cannot fail.
void watchClient(const client::Client& client);

/// The context of every call of the command: its observer traces the exchanges (see
/// watchClient) and feeds the line of a ProgressScope.
client::Context callContext();

/// While it lives, a progress line of `kind` shows on standard error, when standard error is a
/// terminal and CORVANE_NO_PROGRESS is empty or "0"; it is erased when the scope ends, and
/// before anything is printed (endProgress). One scope at a time.
class ProgressScope {
 public:
  explicit ProgressScope(ProgressOf kind);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

/// Erases the progress line, if one is shown, and ends it, so that the screen ends as it would
/// without one. Called before a result or an error is printed.
void endProgress();

}  // namespace corvane::cmd
