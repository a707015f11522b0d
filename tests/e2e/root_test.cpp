// The real corvane binary: help, version, and every framework failure as an envelope with
// exit code 1.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "cmd/root.h"
#include "cmd/version.h"
#include "support/instance_files.h"
#include "support/run.h"

namespace corvane {
namespace {

using test::RunCorvane;
using test::RunResult;
using test::Sandbox;

// Starts the command line tool as a child process and compares its exit code and both output
// streams with literal text. The tests go through Run, one process per call, and the failing cases
// hand the result to EnvelopeMessage to get at the text inside the JSON. googletest builds a new
// fixture for each test, so runs share a sandbox within a test but not between tests. No test here
// sets up a server or an instance, so the cases keep to what the command line alone decides:
// parsing, help, suggestions and completion.
class RootE2E : public ::testing::Test {
 protected:
  RunResult Run(std::vector<std::string> args) { return RunCorvane(sandbox_, std::move(args)); }

  /// The message of the error envelope on standard error, or a note saying what came instead.
  static std::string EnvelopeMessage(const RunResult& result) {
    // The `test::` is needed: an unqualified call would find this member itself, which takes a
    // RunResult and not a string.
    return test::EnvelopeMessage(result.err);
  }

  // Stays the same through all runs of a test, so a check of its config directory after a loop
  // covers every command run before it.
  Sandbox sandbox_;
};

TEST_F(RootE2E, NoArgumentsPrintsRootHelp) {
  RunResult result = Run({});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.err, "");
  // With a start position of 0, rfind can only match at the very beginning, so this is a prefix
  // test that does not search the rest of the text.
  EXPECT_EQ(result.out.rfind(
                "corvane is an agent-first command line interface for the Corvane REST API.\n"
                "Output is JSON by default; errors are a JSON envelope on stderr with stable exit "
                "codes.\n\nUsage:\n  corvane [command]\n\nAvailable Commands:\n",
                0),
            0U)
      << result.out;
  // The newlines on both sides pin a whole line: two spaces of indent, the padded name and the
  // complete description.
  EXPECT_NE(result.out.find("\n  version     Print the CLI version\n"), std::string::npos);
  EXPECT_NE(result.out.find("\n  completion  Generate the autocompletion script for the "
                            "specified shell\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("  -o, --output string     output format: json (default \"json\")\n"),
            std::string::npos);
  EXPECT_EQ(result.out.find("__complete"), std::string::npos);  // hidden
  const std::string closing =
      "\n\nUse \"corvane [command] --help\" for more information about a command.\n";
  // Compares the tail of the output, so nothing may follow the closing hint, not even another
  // blank line.
  EXPECT_EQ(result.out.substr(result.out.size() - closing.size()), closing);

  // Compared with the first run instead of with literals, so the checks above hold for all four
  // ways of asking.
  EXPECT_EQ(Run({"--help"}).out, result.out);
  EXPECT_EQ(Run({"help"}).out, result.out);
  EXPECT_EQ(Run({"-h"}).out, result.out);
}

TEST_F(RootE2E, VersionPrintsOneDocument) {
  // Quote supplies the quotation marks around the version, so for the version dev the middle line
  // is `  "version": "dev"`.
  const std::string expected = "{\n  \"version\": " + Quote(cmd::cliVersion()) + "\n}\n";
  RunResult result = Run({"version"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  // Only data commands look at --output; the global flags are accepted and ignored here.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"version", "--output", "yaml"},
        {"-o", "table", "version"},
        {"version", "--instance=nowhere", "--base-url", "http://x"},
        {"version", "-o="}}) {
    // The flags stand before and after the command, with their values joined by = or as separate
    // words; each form has to parse and leave the document as it was.
    RunResult flagged = Run(args);
    EXPECT_EQ(flagged.exit, 0) << flagged.err;
    EXPECT_EQ(flagged.out, expected);
  }
}

TEST_F(RootE2E, ReleaseBuildShowsItsVersionInThreeLines) {
  // This version comes from the code linked into the test, not from the binary, so the two have to
  // be built alike for the skip to fit the binary that runs below.
  if (std::string(cmd::cliVersion()) == "dev") {
    GTEST_SKIP() << "a dev build without revision";
  }
  RunResult result = Run({"version"});
  // The three lines are the opening brace, the version member and the closing brace; a raw line
  // break inside the version would make it four.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3);
}

TEST_F(RootE2E, FailureIsAnEnvelopeOnStandardError) {
  RunResult result = Run({"version", "extra"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  // The one place in this test group that fixes the envelope byte for byte: indent, escaped inner
  // quotes and final newline. The table tests below compare only the message.
  EXPECT_EQ(result.err,
            "{\n"
            "  \"error\": {\n"
            "    \"message\": \"unknown command \\\"extra\\\" for \\\"corvane version\\\"\"\n"
            "  }\n"
            "}\n");
}

TEST_F(RootE2E, FrameworkFailuresExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // `VERSION` is not accepted as `version`, yet it gets the suggestion, so running a command minds
  // the case and suggesting does not. `zzzzzzzz` resembles no command, and its message ends
  // without the hint or a newline. Of the two extra words `a` and `b` only the first is named.
  // After `--` the word `-x` counts as an argument, so it is an unknown command there and an
  // unknown flag without the `--`.
  const Case cases[] = {
      {{"verison"},
       "unknown command \"verison\" for \"corvane\"\n\nDid you mean this?\n\tversion\n"},
      {{"VERSION"},
       "unknown command \"VERSION\" for \"corvane\"\n\nDid you mean this?\n\tversion\n"},
      {{"zzzzzzzz"}, "unknown command \"zzzzzzzz\" for \"corvane\""},
      {{"version", "a", "b"}, "unknown command \"a\" for \"corvane version\""},
      {{"version", "--", "-x"}, "unknown command \"-x\" for \"corvane version\""},
      {{"version", "--bogus"}, "unknown flag: --bogus"},
      {{"--bogus", "version"}, "unknown flag: --bogus"},
      {{"version", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"--instance"}, "flag needs an argument: --instance"},
      {{"-i"}, "flag needs an argument: 'i' in -i"},
      {{"version", "--base-url"}, "flag needs an argument: --base-url"},
      {{"version", "-o"}, "flag needs an argument: 'o' in -o"},
      {{"version", "--help=maybe"},
       "invalid argument \"maybe\" for \"-h, --help\" flag: parsing \"maybe\": invalid syntax"},
      {{"version", "---x"}, "bad flag syntax: ---x"},
      {{"--="}, "bad flag syntax: --="},
      {{"completion", "bash", "extra"},
       "unknown command \"extra\" for \"corvane completion bash\""},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    // EXPECT lets the loop go on after a mismatch, so the arguments are printed to tell which row
    // failed.
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(EnvelopeMessage(result), c.message) << ::testing::PrintToString(c.args);
  }
}

TEST_F(RootE2E, MisspeltSpacesIsSuggested) {
  RunResult result = Run({"spacs"});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(EnvelopeMessage(result),
            "unknown command \"spacs\" for \"corvane\"\n\nDid you mean this?\n\tspaces\n");
  // Several suggestions come in the order the groups were added, not sorted by name.
  RunResult both = Run({"caces"});
  // Closeness does not decide the order either: `cases` is one edit away from `caces` and `spaces`
  // is two, yet `spaces` comes first.
  EXPECT_EQ(EnvelopeMessage(both),
            "unknown command \"caces\" for \"corvane\"\n\nDid you mean "
            "this?\n\tspaces\n\tcases\n");
}

TEST_F(RootE2E, HelpForACommandThreeWays) {
  RunResult help = Run({"help", "version"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_EQ(help.err, "");
  // The compared text stops at the heading of the global flags, so that list can grow without
  // breaking this test.
  EXPECT_EQ(help.out.rfind("Print the CLI version\n\nUsage:\n  corvane version [flags]\n\n"
                           "Flags:\n  -h, --help   help for version\n\nGlobal Flags:\n",
                           0),
            0U)
      << help.out;
  EXPECT_EQ(Run({"version", "--help"}).out, help.out);
  // The same words without `-h` exit with 1 in FailureIsAnEnvelopeOnStandardError.
  EXPECT_EQ(Run({"version", "extra", "-h"}).out, help.out);  // help wins over the count
}

TEST_F(RootE2E, AGroupAloneShowsItsHelp) {
  for (const char* group : {"auth", "config", "completion"}) {
    RunResult alone = Run({group});
    EXPECT_EQ(alone.exit, 0) << group;
    EXPECT_EQ(alone.err, "") << group;
    // Searches the whole text instead of its start, so what a group prints before its usage line
    // is not fixed here.
    EXPECT_NE(alone.out.find("Usage:\n  corvane " + std::string(group) + " [command]\n"),
              std::string::npos)
        << alone.out;
    EXPECT_EQ(Run({group, "--help"}).out, alone.out) << group;
    // `dev` is the value of `-i` and must not be taken for the command. No instance of that name
    // has been set up, and help works all the same.
    EXPECT_EQ(Run({"-i", "dev", group, "-h"}).out, alone.out) << group;
    EXPECT_EQ(Run({"help", group}).out, alone.out) << group;
  }
}

// A word after a group that names none of its subcommands fails as one after the root does:
// the group's path, and suggestions from the group's own subcommands.
TEST_F(RootE2E, UnknownWordAfterAGroupFails) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Suggestions depend on more than the number of edits: `logout` is three edits from `log` but
  // begins with it, and is offered. `set` is two edits from `use`: put a u in front and drop the
  // t. In the last row `-h` does not rescue an unknown word after a group, whereas `version extra
  // -h` prints help, because there the command itself was found.
  const Case cases[] = {
      {{"completion", "tcsh"},
       "unknown command \"tcsh\" for \"corvane completion\"\n\nDid you mean "
       "this?\n\tbash\n\tzsh\n\tfish\n"},
      {{"completion", "Powershel", "--no-descriptions"},
       "unknown command \"Powershel\" for \"corvane completion\"\n\nDid you mean "
       "this?\n\tpowershell\n"},
      {{"auth", "logni", "dev"},
       "unknown command \"logni\" for \"corvane auth\"\n\nDid you mean this?\n\tlogin\n"},
      {{"auth", "log"},
       "unknown command \"log\" for \"corvane auth\"\n\nDid you mean "
       "this?\n\tlogin\n\tlogout\n"},
      {{"auth", "whoami"}, "unknown command \"whoami\" for \"corvane auth\""},
      {{"config", "set", "dev"},
       "unknown command \"set\" for \"corvane config\"\n\nDid you mean this?\n\tuse\n"},
      {{"-i", "dev", "config", "currnet", "--bogus"},  // reported before the flag
       "unknown command \"currnet\" for \"corvane config\"\n\nDid you mean "
       "this?\n\tcurrent\n"},
      {{"config", "remove", "-h"}, "unknown command \"remove\" for \"corvane config\""},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(EnvelopeMessage(result), c.message) << ::testing::PrintToString(c.args);
  }
  // Nothing was saved or touched on the way.
  EXPECT_TRUE(test::SnapshotDir(test::ConfigDir(sandbox_)).empty());
}

TEST_F(RootE2E, UnknownHelpTopicFails) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The message lists every word after `help`, including those that do name a command, as in
  // `version extra`. Unlike an unknown command, a near miss such as `spacs` gets no suggestion
  // here.
  const Case cases[] = {
      {{"help", "bogus", "words"}, "unknown help topic [`bogus` `words`]"},
      {{"help", "spacs"}, "unknown help topic [`spacs`]"},
      {{"help", "agents", "delete"}, "unknown help topic [`agents` `delete`]"},
      {{"help", "spaces", "get", "sp_1"}, "unknown help topic [`spaces` `get` `sp_1`]"},
      {{"help", "version", "extra"}, "unknown help topic [`version` `extra`]"},
      {{"help", "completion", "tcsh"}, "unknown help topic [`completion` `tcsh`]"},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(EnvelopeMessage(result), c.message) << ::testing::PrintToString(c.args);
  }
  // The counterpart to the rows above: a path of two words that is used up completely by command
  // names resolves, so it is the leftover words that make a topic unknown.
  RunResult known = Run({"help", "agents", "update"});
  EXPECT_EQ(known.exit, 0);
  EXPECT_EQ(known.out, Run({"agents", "update", "--help"}).out);
}

TEST_F(RootE2E, CompletionScriptsGoToStandardOutput) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    RunResult result = Run({"completion", shell});
    EXPECT_EQ(result.exit, 0) << shell;
    EXPECT_EQ(result.err, "") << shell;
    // Looks only for the shell's own header text, which is enough to tell the four scripts apart;
    // the body of a script is not checked.
    EXPECT_NE(result.out.find(std::string(shell) + " completion for corvane"), std::string::npos)
        << result.out;
  }
}

TEST_F(RootE2E, HiddenCompleteCommandAnswersRequests) {
  // The last argument is the unfinished word. Each candidate takes one line, name and description
  // split by a tab, and the closing line with the colon is not a candidate.
  RunResult result = Run({"__complete", "ver"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.out, "version\tPrint the CLI version\n:4\n");
  // This variant leaves out the tab and the description. Of the four shells only powershell begins
  // with `p`.
  result = Run({"__completeNoDesc", "completion", "p"});
  EXPECT_EQ(result.out, "powershell\n:4\n");
  // Flag names are completed too, and a global flag is offered after a subcommand.
  result = Run({"__complete", "version", "--i"});
  EXPECT_EQ(result.out, "--instance\tinstance to use (defaults to the current instance)\n:4\n");
}

}  // namespace
}  // namespace corvane
