// Running a program as a child process for end-to-end tests: arguments, environment, standard
// input and working directory in; standard output, standard error and exit status out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::test {

/// What a finished child process left behind.
struct RunResult {
  std::string out;        ///< everything written to standard output
  std::string err;        ///< everything written to standard error
  int exit = -1;          ///< exit status, or 128 + signal number when a signal ended it
  long peak_rss_kib = 0;  ///< the most resident memory the child used at once, in KiB
};

/// How to start the child.
struct RunOptions {
  std::vector<std::string> args;           ///< arguments after the program name
  std::map<std::string, std::string> env;  ///< the child's whole environment
  std::optional<std::string> stdin_text;   ///< piped to standard input; nullopt: /dev/null
  std::string cwd;                         ///< working directory; empty: the test's own
  std::string stdin_file;  ///< when set (and no stdin_text), standard input reads this file
  /// The child's address-space limit (RLIMIT_AS) in bytes, set by a /bin/sh in between that
  /// then execs the program; nullopt: inherited. See test::kAddressSanitizer.
  std::optional<size_t> address_space_limit;
};

/// Runs `program` (a path) with `options` and waits for it. Standard input, output and error
/// are served concurrently, so large texts in either direction cannot block. Fails the
/// current test (and returns exit -1) when the program cannot be started.
RunResult RunProgram(const std::string& program, const RunOptions& options);

/// A fresh user for one test: HOME and XDG_CONFIG_HOME in a new temporary directory, and the
/// few other variables a program needs (PATH, LANG); no proxy variables, no CORVANE_*.
class Sandbox {
 public:
  Sandbox();

  const std::string& home() const { return home_; }
  /// XDG_CONFIG_HOME; the program's configuration directory is config_home()/corvane.
  const std::string& config_home() const { return config_home_; }
  /// The environment for a child: the defaults above, then `extra` (which may override them).
  std::map<std::string, std::string> Env(
      const std::map<std::string, std::string>& extra = {}) const;

 private:
  TempDir dir_;
  std::string home_;
  std::string config_home_;
};

/// Runs the corvane executable of this build with `args` in `sandbox`'s environment plus
/// `extra_env`, standard input from `stdin_text` (nullopt: /dev/null).
RunResult RunCorvane(const std::string& corvane, const Sandbox& sandbox,
                     std::vector<std::string> args,
                     const std::map<std::string, std::string>& extra_env = {},
                     std::optional<std::string> stdin_text = std::nullopt);

#ifdef CORVANE_BIN
/// RunCorvane for the executable that this test target was built with.
inline RunResult RunCorvane(const Sandbox& sandbox, std::vector<std::string> args,
                            const std::map<std::string, std::string>& extra_env = {},
                            std::optional<std::string> stdin_text = std::nullopt) {
  return RunCorvane(CORVANE_BIN, sandbox, std::move(args), extra_env, std::move(stdin_text));
}
#endif

}  // namespace corvane::test
