// What corvane's flags and arguments complete: every word that takes a value says what, and
// the saved instance names come from the configuration directory.
#include "cmd/complete.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "cli/completion.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "support/instance_files.h"
#include "support/run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::cmd {
namespace {

void collect(const cli::Command& command, std::vector<const cli::Command*>& out) {
  out.push_back(&command);
  for (const auto& child : command.commands()) {
    collect(*child, out);
  }
}

// A new flag or argument that takes a value must say what completes it; unsaid, the shells
// would offer file names for it.
TEST(CompleteTest, EveryFlagValueAndArgumentSaysWhatCompletesIt) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  cli::AddBuiltIns(*root);
  std::vector<const cli::Command*> commands;
  collect(*root, commands);
  for (const cli::Command* command : commands) {
    if (command->info().hidden) {
      continue;  // the complete commands read the words of a command line
    }
    for (const cli::Flag* flag : command->OwnFlags()) {
      if (flag->type() != cli::FlagType::kBool) {
        EXPECT_TRUE(flag->completer().said()) << command->CommandPath() << " --" << flag->name();
      }
    }
    if (command->Runnable() && command->info().args.max != 0) {
      EXPECT_TRUE(command->info().complete_args.said()) << command->CommandPath();
    }
  }
}

// What the scripts of every shell (PowerShell's too) receive for corvane's own words.
TEST(CompleteTest, CandidatesOfCorvanesWords) {
  test::Sandbox sandbox;
  test::WriteInstance(sandbox, "dev", "k1", "https://dev.example.com");
  test::WriteInstance(sandbox, "localhost-8080", "k2", "http://localhost:8080");
  test::WriteRoot(sandbox, "dev");
  test::ScopedEnv config("XDG_CONFIG_HOME", sandbox.config_home());
  struct Case {
    cli::Args words;
    std::string output;
  };
  const std::string instances =
      "dev\thttps://dev.example.com, the current instance\n"
      "localhost-8080\thttp://localhost:8080\n:4\n";
  const Case cases[] = {
      {{"-i", ""}, instances},
      {{"cases", "list", "--instance", "l"}, "localhost-8080\thttp://localhost:8080\n:4\n"},
      {{"config", "use", ""}, instances},
      {{"auth", "logout", ""}, instances},
      {{"auth", "logout", "dev", ""}, ":4\n"},
      {{"auth", "login", ""}, ":4\n"},
      {{"cases", "list", "--sort", ""}, "created_at\nupdated_at\n:4\n"},
      {{"files", "list", "--direction", ""}, "asc\ndesc\n:4\n"},
      {{"notes", "list", "--direction=a"}, "--direction=asc\n:4\n"},
      {{"procedures", "list", "--space_id", ""}, ":4\n"},
      {{"--output", ""}, "json\n:4\n"},
      {{"spaces", "get", ""}, ":4\n"},
      {{"spaces", "list", "--limit", ""}, ":4\n"},
      {{"spaces", "list", "--cursor", ""}, ":4\n"},
      {{"spaces", "create", "--data", ""}, ":4\n"},
      {{"spaces", "create", "--file", ""}, ":0\n"},
      {{"files", "upload", ""}, ":0\n"},
      {{"files", "upload", "a.txt", "--case-id", ""}, ":4\n"},
      {{"files", "download", ""}, ":4\n"},
      {{"files", "download", "fil_1", "--out", ""}, ":0\n"},
      {{"--base-url", ""}, ":4\n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<cli::Command> root = newRootCmd();
    cli::AddBuiltIns(*root);
    StringWriter out;
    ASSERT_TRUE(cli::WriteCompletions(*root, c.words, cli::Descriptions::kShow, out));
    EXPECT_EQ(out.text(), c.output) << testing::PrintToString(c.words);
  }
}

TEST(CompleteTest, NoSavedInstancesOffersNothing) {
  test::TempDir empty;
  test::ScopedEnv config("XDG_CONFIG_HOME", empty.Path("none"));
  std::unique_ptr<cli::Command> root = newRootCmd();
  StringWriter out;
  ASSERT_TRUE(cli::WriteCompletions(*root, {"config", "use", ""}, cli::Descriptions::kShow, out));
  EXPECT_EQ(out.text(), ":4\n");
}

}  // namespace
}  // namespace corvane::cmd
