// Shared by the end-to-end tests of the data commands: a fake service, a fresh user, and the
// corvane binary configured for that service through the environment.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/run.h"

namespace corvane {

class DataE2E : public ::testing::Test {
 protected:
  static constexpr const char* kKey = "sk-e2e-7c21d0";

  /// CORVANE_BASE_URL and CORVANE_API_KEY for the fake server.
  std::map<std::string, std::string> ServiceEnv() const {
    return {{"CORVANE_BASE_URL", server_.url()}, {"CORVANE_API_KEY", kKey}};
  }

  /// Runs corvane against the fake server, standard input from `stdin_text` (nullopt:
  /// /dev/null), in the directory `cwd` (empty: the test's own).
  test::RunResult Run(std::vector<std::string> args,
                      std::optional<std::string> stdin_text = std::nullopt,
                      const std::string& cwd = "") const {
    test::RunOptions options;
    options.args = std::move(args);
    options.env = sandbox_.Env(ServiceEnv());
    options.stdin_text = std::move(stdin_text);
    options.cwd = cwd;
    return test::RunProgram(CORVANE_BIN, options);
  }

  /// Runs corvane with `args` after the shell commands `setup`, its standard output redirected
  /// by the shell to the file at `path` (">", then the redirections `more`), which holds
  /// "before\n" first; `extra_env` is added to the environment.
  test::RunResult RunRedirected(const std::string& path, std::vector<std::string> args,
                                const std::string& setup = "", const std::string& more = "",
                                const std::map<std::string, std::string>& extra_env = {}) const {
    test::RunOptions options;
    options.args = {"-c",
                    setup + " exec >\"$OUT\" " + more + "; printf 'before\\n'; exec \"$0\" \"$@\"",
                    CORVANE_BIN};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = sandbox_.Env(ServiceEnv());
    for (const auto& [name, value] : extra_env) {
      options.env[name] = value;
    }
    options.env["OUT"] = path;
    return test::RunProgram("/bin/sh", options);
  }

  /// Runs corvane with no service configured at all.
  test::RunResult RunUnconfigured(std::vector<std::string> args) const {
    return test::RunCorvane(sandbox_, std::move(args));
  }

  /// The message of the error envelope on standard error, or a note saying what came instead.
  static std::string EnvelopeMessage(const test::RunResult& result) {
    return test::EnvelopeMessage(result.err);
  }

  /// The request target of `path` under the API prefix.
  static std::string Api(const std::string& path) { return "/api/v1/public" + path; }

  /// The targets of every request so far, in arrival order.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const test::RecordedRequest& request : server_.requests()) {
      targets.push_back(request.method + " " + request.target);
    }
    return targets;
  }

  test::FakeServer server_;
  test::Sandbox sandbox_;
};

}  // namespace corvane
