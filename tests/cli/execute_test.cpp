// Dispatch: finding commands, unknown words, help requests and where output goes.
#include "cli/execute.h"

#include <string>

#include <gtest/gtest.h>

#include "cli/help.h"
#include "cli/parse.h"
#include "sample_tree.h"

namespace corvane::cli {
namespace {

using ExecuteTest = SampleTree;

TEST_F(ExecuteTest, RunsTheDeepestNamedCommandWithItsArguments) {
  ASSERT_TRUE(Run({"auth", "login", "dev"}));
  EXPECT_EQ(ran_, "app auth login");
  EXPECT_EQ(args_, Args{"dev"});
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(err_.text(), "");
}

TEST_F(ExecuteTest, UnknownWordAfterRootFailsWithSuggestions) {
  EXPECT_EQ(FailureOf({"spacs"}),
            "unknown command \"spacs\" for \"app\"\n\nDid you mean this?\n\tspaces\n");
  EXPECT_EQ(FailureOf({"SPACS"}),
            "unknown command \"SPACS\" for \"app\"\n\nDid you mean this?\n\tspaces\n");
  EXPECT_EQ(FailureOf({"ver"}),
            "unknown command \"ver\" for \"app\"\n\nDid you mean this?\n\tversion\n");
  EXPECT_EQ(FailureOf({"comp"}),
            "unknown command \"comp\" for \"app\"\n\nDid you mean this?\n\tcompletion\n");
  // Neither hidden commands nor help are ever suggested.
  EXPECT_EQ(FailureOf({"secre"}), "unknown command \"secre\" for \"app\"");
  EXPECT_EQ(FailureOf({"hel"}), "unknown command \"hel\" for \"app\"");
  EXPECT_EQ(FailureOf({"zzzzzz"}), "unknown command \"zzzzzz\" for \"app\"");
  EXPECT_EQ(ran_, "");
  EXPECT_EQ(out_.text(), "");
}

TEST_F(ExecuteTest, UnknownCommandIsReportedBeforeFlags) {
  EXPECT_EQ(FailureOf({"--debug", "spacs", "--bogus"}),
            "unknown command \"spacs\" for \"app\"\n\nDid you mean this?\n\tspaces\n");
}

TEST(SuggestionsTest, FollowTheOrderCommandsWereAdded) {
  Command root({.use = "app"});
  for (const char* name : {"zeta", "beta", "bet", "alphabet"}) {
    root.AddCommand(
        Command::New({.use = name, .run = [](Command&, const Args&) { return Result<void>(); }}));
  }
  // zeta: two edits; beta: prefix; bet: equal; alphabet: neither.
  EXPECT_EQ(SuggestionsFor(root, "BET"), (std::vector<std::string>{"zeta", "beta", "bet"}));
  StringWriter out;
  StringWriter err;
  Result<void> result = Execute(root, {"bet22"}, out, err);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "unknown command \"bet22\" for \"app\"\n\nDid you mean this?\n\tbeta\n\tbet\n");
}

TEST_F(ExecuteTest, GroupsAndTheRootShowTheirHelpWhenRunWithoutCommand) {
  ASSERT_TRUE(Run({}));
  EXPECT_EQ(out_.text(), HelpText(*root_));
  EXPECT_NE(out_.text().find("Usage:\n  app [command]\n"), std::string::npos);

  ASSERT_TRUE(Run({"auth"}));
  EXPECT_EQ(out_.text(), HelpText(Find("auth")));
  // Below the root an unknown word is no error: the group's help again.
  ASSERT_TRUE(Run({"auth", "bogus", "words"}));
  EXPECT_EQ(out_.text(), HelpText(Find("auth")));
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(ran_, "");
}

TEST_F(ExecuteTest, GroupsStillRejectBadFlags) {
  EXPECT_EQ(FailureOf({"auth", "--bogus"}), "unknown flag: --bogus");
  EXPECT_EQ(out_.text(), "");
}

TEST_F(ExecuteTest, HelpFlagOnEveryCommandWinsOverArguments) {
  for (const Args& words : {Args{"version", "-h"}, Args{"version", "--help", "extra"},
                            Args{"-h", "version"}, Args{"version", "extra", "-h"}}) {
    ASSERT_TRUE(Run(words)) << testing::PrintToString(words);
    EXPECT_EQ(out_.text(), HelpText(Find("version")));
    EXPECT_EQ(ran_, "");
  }
  ASSERT_TRUE(Run({"auth", "login", "--help"}));
  EXPECT_EQ(out_.text(), HelpText(Find("login")));
  ASSERT_TRUE(Run({"--help"}));
  EXPECT_EQ(out_.text(), HelpText(*root_));
  ASSERT_TRUE(Run({"version", "--help=false"}));
  EXPECT_EQ(ran_, "app version");
}

TEST_F(ExecuteTest, HelpCommandShowsTheNamedCommand) {
  ASSERT_TRUE(Run({"help", "spaces", "list"}));
  EXPECT_EQ(out_.text(), HelpText(Find("list")));
  ASSERT_TRUE(Run({"help"}));
  EXPECT_EQ(out_.text(), HelpText(*root_));
  // Extra words below a group still find the group, as dispatch does.
  ASSERT_TRUE(Run({"help", "auth", "bogus"}));
  EXPECT_EQ(out_.text(), HelpText(Find("auth")));
  EXPECT_EQ(err_.text(), "");
}

TEST_F(ExecuteTest, UnknownHelpTopicGoesToErrorWriterAndSucceeds) {
  ASSERT_TRUE(Run({"help", "spacs"}));
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(err_.text(), "Unknown help topic [`spacs`]\n" + UsageText(*root_));

  ASSERT_TRUE(Run({"help", "nope", "list"}));
  EXPECT_EQ(err_.text(), "Unknown help topic [`nope` `list`]\n" + UsageText(*root_));
  // Words that cannot stand in back quotes are double-quoted instead.
  ASSERT_TRUE(Run({"help", "a`b", "c\nd", "é"}));
  EXPECT_EQ(err_.text(), "Unknown help topic [\"a`b\" \"c\\nd\" `é`]\n" + UsageText(*root_));
}

TEST_F(ExecuteTest, HiddenCommandsRunButAreNotListed) {
  ASSERT_TRUE(Run({"secret"}));
  EXPECT_EQ(ran_, "app secret");
  EXPECT_EQ(HelpText(*root_).find("secret"), std::string::npos);
}

TEST_F(ExecuteTest, HandlerErrorsComeBackUnchanged) {
  root_->AddCommand(Command::New({.use = "fail", .run = [](Command&, const Args&) -> Result<void> {
                                    return Fail(Error::Wrap("outer: inner", Error("inner")));
                                  }}));
  Result<void> result = Run({"fail"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "outer: inner");
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(err_.text(), "");
}

TEST_F(ExecuteTest, HelpWriteFailureIsReported) {
  class Broken final : public Writer {
   public:
    Result<void> Write(std::string_view) override { return Fail("write /dev/stdout: broken pipe"); }
  } broken;
  StringWriter err;
  Result<void> result = Execute(*root_, {"--help"}, broken, err);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "write /dev/stdout: broken pipe");
}

TEST_F(ExecuteTest, RootWithoutSubcommandsGetsNoBuiltIns) {
  Command lone({.use = "lone", .run = [](Command&, const Args&) { return Result<void>(); }});
  StringWriter out;
  StringWriter err;
  ASSERT_TRUE(Execute(lone, {"a", "b"}, out, err));
  EXPECT_TRUE(lone.commands().empty());
  ASSERT_TRUE(Execute(lone, {"-h"}, out, err));
  EXPECT_EQ(out.text(), "Usage:\n  lone [flags]\n\nFlags:\n  -h, --help   help for lone\n");
}

TEST_F(ExecuteTest, HelpShorthandStaysFreeWhenTaken) {
  Command& version = Find("version");
  version.Flags().String("host", 'h', "", "host name");
  ASSERT_TRUE(Run({"version", "-h", "x"}));
  EXPECT_EQ(version.GetString("host"), "x");
  EXPECT_EQ(ran_, "app version");
  ASSERT_TRUE(Run({"version", "--help"}));
  EXPECT_NE(out_.text().find("      --help          help for version\n"), std::string::npos)
      << out_.text();
}

}  // namespace
}  // namespace corvane::cli
