// The process runner itself: streams in both directions, environment, directory, status.
#include "support/run.h"

#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/process_limits.h"

namespace corvane::test {
namespace {

TEST(RunProgramTest, PipesLargeInputAndOutputsWithoutBlocking) {
  std::string input(1 << 20, 'x');  // far beyond any pipe buffer, in and out at once
  RunOptions options;
  options.args = {"-c", "cat; echo done >&2; exit 3"};
  options.stdin_text = input;
  RunResult result = RunProgram("/bin/sh", options);
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, "done\n");
  EXPECT_EQ(result.exit, 3);
}

TEST(RunProgramTest, WithoutInputTheChildReadsDevNull) {
  RunOptions options;
  options.args = {"-c", "cat; test -t 0 || echo not-a-terminal"};
  RunResult result = RunProgram("/bin/sh", options);
  EXPECT_EQ(result.out, "not-a-terminal\n");
  EXPECT_EQ(result.exit, 0);
}

TEST(RunProgramTest, ChildSeesExactlyTheGivenEnvironmentAndDirectory) {
  TempDir dir;
  RunOptions options;
  options.args = {"-c", "env | sort; pwd"};
  options.env = {{"A", "1"}, {"B", "two words"}};
  options.cwd = dir.path();
  RunResult result = RunProgram("/bin/sh", options);
  // sh adds PWD (and may add SHLVL and _) itself; nothing else may leak in.
  EXPECT_NE(result.out.find("A=1\nB=two words\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("HOME="), std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1),
            dir.path() + "\n");
}

TEST(RunProgramTest, ReportsSignalsAndStartFailures) {
  RunOptions options;
  options.args = {"-c", "kill -TERM $$"};
  EXPECT_EQ(RunProgram("/bin/sh", options).exit, 128 + 15);
  // SIGPIPE has its default effect in the child even though the test ignores it: `yes` dies
  // quietly instead of complaining about a broken pipe.
  options.args = {"-c", "yes | head -c 1 >/dev/null"};
  RunResult piped = RunProgram("/bin/sh", options);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.exit, 0);
  if (test::kUserModeEmulation) {
    // qemu runs posix_spawn's child as a fork, whose failed exec can only exit 127.
    EXPECT_EQ(RunProgram("/no/such/program", {}).exit, 127);
  } else {
    EXPECT_NONFATAL_FAILURE(RunProgram("/no/such/program", {}), "cannot start /no/such/program");
  }
}

TEST(SandboxTest, FreshHomeAndConfigDirectory) {
  Sandbox a;
  Sandbox b;
  EXPECT_NE(a.home(), b.home());
  auto env = a.Env({{"CORVANE_API_KEY", "k"}, {"LANG", "C"}});
  EXPECT_EQ(env["HOME"], a.home());
  EXPECT_EQ(env["XDG_CONFIG_HOME"], a.config_home());
  EXPECT_EQ(env["CORVANE_API_KEY"], "k");
  EXPECT_EQ(env["LANG"], "C");
  EXPECT_EQ(env.count("HTTP_PROXY"), 0U);
}

}  // namespace
}  // namespace corvane::test
