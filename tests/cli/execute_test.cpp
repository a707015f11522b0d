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

// Words are matched against subcommands as far as they go: auth, then login. What is left, "dev",
// becomes the handler's arguments. ran_ holds the full path of the command that ran.
TEST_F(ExecuteTest, RunsTheDeepestNamedCommandWithItsArguments) {
  ASSERT_TRUE(Run({"auth", "login", "dev"}));
  EXPECT_EQ(ran_, "app auth login");
  EXPECT_EQ(args_, Args{"dev"});
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(err_.text(), "");
}

// A name is suggested when it lies within two edits of the typed word, ignoring case, or starts
// with it. "spacs" is one insertion away from spaces; "ver" is four away from version and
// qualifies only as its prefix.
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
  // The message travels in the returned error alone: no handler ran and nothing was printed.
  EXPECT_EQ(ran_, "");
  EXPECT_EQ(out_.text(), "");
}

// The command is looked up before flags are checked, so --debug is stepped over and the misspelt
// word is reported although --bogus would fail as well.
TEST_F(ExecuteTest, UnknownCommandIsReportedBeforeFlags) {
  EXPECT_EQ(FailureOf({"--debug", "spacs", "--bogus"}),
            "unknown command \"spacs\" for \"app\"\n\nDid you mean this?\n\tspaces\n");
}

// Suggestions are not ranked by closeness: the exact match bet comes last because it was added
// last.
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
  // From "bet22", bet is two deletions away and beta one replacement and one deletion. zeta needs
  // three edits and drops out, although it was suggested for "BET".
  Result<void> result = Execute(root, {"bet22"}, out, err);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "unknown command \"bet22\" for \"app\"\n\nDid you mean this?\n\tbeta\n\tbet\n");
}

// A command without a handler has nothing to run, so it prints its help and counts as a success.
TEST_F(ExecuteTest, GroupsAndTheRootShowTheirHelpWhenRunWithoutCommand) {
  ASSERT_TRUE(Run({}));
  // HelpText is called after Run, so it describes the tree as Run left it, built-in commands
  // included.
  EXPECT_EQ(out_.text(), HelpText(*root_));
  EXPECT_NE(out_.text().find("Usage:\n  app [command]\n"), std::string::npos);

  // The bare group, the group with -h and the group after a flag of the root must all lead to the
  // same text.
  for (const Args& words : {Args{"auth"}, Args{"auth", "-h"}, Args{"--debug", "auth"}}) {
    ASSERT_TRUE(Run(words)) << testing::PrintToString(words);
    EXPECT_EQ(out_.text(), HelpText(Find("auth")));
    EXPECT_EQ(err_.text(), "");
    EXPECT_EQ(ran_, "");
  }
}

// A word after a group that names none of its subcommands fails as one after the root does,
// with the group's path and suggestions from the group's own subcommands.
TEST_F(ExecuteTest, UnknownWordAfterAGroupFailsWithItsSuggestions) {
  struct Case {
    Args words;
    std::string message;
  };
  // Edit counts behind some of these: "logn" lacks one letter of login. "lst" is one insertion
  // from list and two replacements from get. "tcsh" is two edits from each of bash, zsh and fish,
  // while powershell is too far off to be listed.
  const Case cases[] = {
      {{"auth", "bogus", "words"}, "unknown command \"bogus\" for \"app auth\""},
      {{"auth", "logn", "dev"},
       "unknown command \"logn\" for \"app auth\"\n\nDid you mean this?\n\tlogin\n"},
      // Within two edits of both, listed in the order they were added.
      {{"spaces", "lst"},
       "unknown command \"lst\" for \"app spaces\"\n\nDid you mean this?\n\tlist\n\tget\n"},
      {{"spaces", "GETS"},
       "unknown command \"GETS\" for \"app spaces\"\n\nDid you mean this?\n\tget\n"},
      {{"-d", "auth", "stat", "--bogus"},  // the prefix of status; reported before the flag
       "unknown command \"stat\" for \"app auth\"\n\nDid you mean this?\n\tstatus\n"},
      {{"auth", "stat", "-h"},
       "unknown command \"stat\" for \"app auth\"\n\nDid you mean this?\n\tstatus\n"},
      {{"spaces", "delete", "sp_1"}, "unknown command \"delete\" for \"app spaces\""},
      // The built-in completion group: its shells are its subcommands.
      {{"completion", "tcsh"},
       "unknown command \"tcsh\" for \"app completion\"\n\nDid you mean "
       "this?\n\tbash\n\tzsh\n\tfish\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.words), c.message) << testing::PrintToString(c.words);
    EXPECT_EQ(ran_, "");
    EXPECT_EQ(out_.text(), "");
    EXPECT_EQ(err_.text(), "");
  }
}

// Builds its own tree, because the case needs a group inside a group and a command that has both a
// handler and subcommands.
TEST(UnknownCommandTest, AppliesToGroupsAtEveryDepth) {
  std::string ran;
  // The path and the first argument are recorded in different forms, so a word taken as a command
  // ("app outer inner leaf") can be told from one taken as an argument ("app outer both <word>").
  auto record = [&ran](Command& command, const Args& args) -> Result<void> {
    ran = command.CommandPath() + (args.empty() ? "" : " <" + args[0] + ">");
    return {};
  };
  Command root({.use = "app"});
  Command& outer = root.AddCommand(Command::New({.use = "outer"}));
  Command& inner = outer.AddCommand(Command::New({.use = "inner"}));
  inner.AddCommand(Command::New({.use = "leaf", .run = record}));
  // A command with a handler as well as subcommands takes other words as its arguments.
  Command& both = outer.AddCommand(Command::New({.use = "both [word]", .run = record}));
  both.AddCommand(Command::New({.use = "sub", .run = record}));
  StringWriter out;
  StringWriter err;

  // "laef" differs from leaf by two swapped letters. That counts as two replacements, just inside
  // the limit.
  Result<void> unknown = Execute(root, {"outer", "inner", "laef"}, out, err);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "unknown command \"laef\" for \"app outer inner\"\n\nDid you mean this?\n\tleaf\n");
  ASSERT_TRUE(Execute(root, {"outer", "inner", "leaf"}, out, err));
  EXPECT_EQ(ran, "app outer inner leaf");
  // "word" names no subcommand of both, but since both has a handler the word is passed to it
  // instead of being refused.
  ASSERT_TRUE(Execute(root, {"outer", "both", "word"}, out, err));
  EXPECT_EQ(ran, "app outer both <word>");
  // All three calls share this writer, so it being empty shows that neither the failure nor the
  // two handlers printed anything.
  EXPECT_EQ(out.text(), "");
}

// With no stray word to report, the flags are parsed next. A bad one makes the group fail rather
// than show its help.
TEST_F(ExecuteTest, GroupsStillRejectBadFlags) {
  EXPECT_EQ(FailureOf({"auth", "--bogus"}), "unknown flag: --bogus");
  EXPECT_EQ(out_.text(), "");
}

// Help is decided before arguments are checked: version takes none, yet "extra" does no harm once
// -h or --help is given. The flag may also stand before the command's name and still ask for that
// command's help.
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
  // A boolean flag can be switched off explicitly. Help must depend on the flag's value, not on
  // its having been given, so the handler runs here.
  ASSERT_TRUE(Run({"version", "--help=false"}));
  EXPECT_EQ(ran_, "app version");
}

// The words after help are walked like a command path, and the text equals what the command's own
// --help prints. Without words it is the root's help.
TEST_F(ExecuteTest, HelpCommandShowsTheNamedCommand) {
  ASSERT_TRUE(Run({"help", "spaces", "list"}));
  EXPECT_EQ(out_.text(), HelpText(Find("list")));
  ASSERT_TRUE(Run({"help"}));
  EXPECT_EQ(out_.text(), HelpText(*root_));
  ASSERT_TRUE(Run({"help", "auth"}));
  EXPECT_EQ(out_.text(), HelpText(Find("auth")));
  EXPECT_EQ(err_.text(), "");
}

// Every word of a help topic must name a command; otherwise the help command fails and writes
// nothing.
TEST_F(ExecuteTest, UnknownHelpTopicFails) {
  struct Case {
    Args words;
    std::string message;
  };
  // The message repeats all the words, those that did match included, and quotes each one by
  // itself. "--" ends the flags, which is how "-x" gets to be a topic instead of an unknown flag.
  const Case cases[] = {
      {{"help", "spacs"}, "unknown help topic [`spacs`]"},
      {{"help", "nope", "list"}, "unknown help topic [`nope` `list`]"},
      {{"help", "auth", "bogus"}, "unknown help topic [`auth` `bogus`]"},
      {{"help", "version", "extra"}, "unknown help topic [`version` `extra`]"},
      {{"help", "spaces", "get", "sp_1"}, "unknown help topic [`spaces` `get` `sp_1`]"},
      {{"help", "--", "-x"}, "unknown help topic [`-x`]"},
      // Words that cannot stand in back quotes are double-quoted instead.
      {{"help", "a`b", "c\nd", "é"}, "unknown help topic [\"a`b\" \"c\\nd\" `é`]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.words), c.message) << testing::PrintToString(c.words);
    EXPECT_EQ(out_.text(), "");
    EXPECT_EQ(err_.text(), "");
  }
}

// Hiding affects listings only; the full name still runs the command.
TEST_F(ExecuteTest, HiddenCommandsRunButAreNotListed) {
  ASSERT_TRUE(Run({"secret"}));
  EXPECT_EQ(ran_, "app secret");
  EXPECT_EQ(HelpText(*root_).find("secret"), std::string::npos);
}

TEST_F(ExecuteTest, HandlerErrorsComeBackUnchanged) {
  // The wrapped error has its own message and a cause, so the checks below can tell whether the
  // same error comes back or a new one built from its text.
  root_->AddCommand(Command::New({.use = "fail", .run = [](Command&, const Args&) -> Result<void> {
                                    return Fail(Error::Wrap("outer: inner", Error("inner")));
                                  }}));
  Result<void> result = Run({"fail"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "outer: inner");
  // A lost cause would show that the error had been flattened on its way out.
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(out_.text(), "");
  EXPECT_EQ(err_.text(), "");
}

TEST_F(ExecuteTest, HelpWriteFailureIsReported) {
  // A writer whose writes always fail, standing in for a closed pipe.
  class Broken final : public Writer {
   public:
    Result<void> Write(std::string_view) override { return Fail("write /dev/stdout: broken pipe"); }
  } broken;
  StringWriter err;
  // Printing help is the only work in this call, so the writer's error has to become the result of
  // Execute. Ignoring it would report success for help that nobody received.
  Result<void> result = Execute(*root_, {"--help"}, broken, err);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "write /dev/stdout: broken pipe");
}

// A program that is a single command is not turned into a group: it keeps its words as arguments
// and gains no help or completion command. Its usage line therefore reads [flags] and not
// [command].
TEST_F(ExecuteTest, RootWithoutSubcommandsGetsNoBuiltIns) {
  Command lone({.use = "lone", .run = [](Command&, const Args&) { return Result<void>(); }});
  StringWriter out;
  StringWriter err;
  ASSERT_TRUE(Execute(lone, {"a", "b"}, out, err));
  // Checked after Execute, which is the step that could have added subcommands.
  EXPECT_TRUE(lone.commands().empty());
  ASSERT_TRUE(Execute(lone, {"-h"}, out, err));
  EXPECT_EQ(out.text(), "Usage:\n  lone [flags]\n\nFlags:\n  -h, --help   help for lone\n");
}

// A command's own shorthand takes precedence over the one for help. With 'h' used by host, "-h x"
// sets host to "x" and the handler runs; help stays reachable by its long name.
TEST_F(ExecuteTest, HelpShorthandStaysFreeWhenTaken) {
  Command& version = Find("version");
  version.Flags().String("host", 'h', "", "host name");
  ASSERT_TRUE(Run({"version", "-h", "x"}));
  EXPECT_EQ(version.GetString("host"), "x");
  EXPECT_EQ(ran_, "app version");
  ASSERT_TRUE(Run({"version", "--help"}));
  // The help row has blanks where "-h, " would otherwise stand, which keeps the long names in
  // line.
  EXPECT_NE(out_.text().find("      --help          help for version\n"), std::string::npos)
      << out_.text();
}

}  // namespace
}  // namespace corvane::cli
