// Starting a child process for the tests: the argument and environment vectors, and one
// posix_spawn with the child's standard streams, working directory and default signal handling.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

/// What to start, and with what.
struct SpawnOptions {
  std::string program;            ///< a path, or a name looked up on PATH
  std::vector<std::string> args;  ///< after argv[0], which is `program`
  /// "NAME=value" entries; nullopt: this process's environment.
  std::optional<std::vector<std::string>> env = std::nullopt;
  int stdin_fd = -1;     ///< standard input of the child; -1: /dev/null
  int stdout_fd = -1;    ///< -1: this process's
  int stderr_fd = -1;    ///< -1: this process's
  std::string cwd = {};  ///< empty: this process's
};

/// The pointers that execve and posix_spawn take: each text's bytes, then nullptr. The texts
/// must outlive the pointers.
std::vector<char*> CStrings(std::vector<std::string>& texts);

/// Starts the child with default handling of SIGPIPE, SIGINT and SIGTERM and no signal
/// blocked, whatever the test does. Returns its pid, or -1 after reporting a test failure.
pid_t Spawn(const SpawnOptions& options);

}  // namespace corvane::test
