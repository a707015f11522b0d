// Completion candidates from the hidden command, and the commands that print the scripts.
#include "cli/completion.h"

#include <string>

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace corvane::cli {
namespace {

using CompletionTest = SampleTree;

// Sends requests to the hidden commands through the sample tree and compares the whole output,
// then checks the text of the shell scripts. The last word of a request is the one being
// completed, possibly empty; the words before it choose the command or flag. An answer has one
// candidate per line, with a tab before its description, and ends in a directive: here ":4" rules
// file names out and ":0" lets them in. SaidCompletionTest adds a command with completers of its
// own, while the script tests call CompletionScript directly and need no tree.
TEST_F(CompletionTest, SubcommandsWithDescriptionsSortedByName) {
  ASSERT_TRUE(Run({"__complete", ""}));
  EXPECT_EQ(out_.text(),
            "auth\tManage authentication\n"
            "completion\tGenerate the autocompletion script for the specified shell\n"
            "help\tHelp about any command\n"
            "spaces\tManage spaces\n"
            "tail\tTake up to two words\n"
            "version\tPrint the version\n"
            ":4\n");
  // The typed prefix filters the names: of the six above only "spaces" starts with "sp". The
  // comparison is with the whole text, so `out_` has to hold the output of the latest run alone.
  ASSERT_TRUE(Run({"__complete", "sp"}));
  EXPECT_EQ(out_.text(), "spaces\tManage spaces\n:4\n");
  ASSERT_TRUE(Run({"__completeNoDesc", "sp"}));
  EXPECT_EQ(out_.text(), "spaces\n:4\n");
  ASSERT_TRUE(Run({"__complete", "secr"}));  // hidden commands are never offered
  EXPECT_EQ(out_.text(), ":4\n");
}

TEST_F(CompletionTest, WalksDownPastCommandsAndFlags) {
  ASSERT_TRUE(Run({"__complete", "spaces", ""}));
  EXPECT_EQ(out_.text(), "get\tGet a single space by ID\nlist\tList spaces\n:4\n");
  // "dev" is consumed as the value of --instance and -d takes none, so "spaces" is still found as
  // the command and "l" is matched against its subcommands.
  ASSERT_TRUE(Run({"__complete", "--instance", "dev", "-d", "spaces", "l"}));
  EXPECT_EQ(out_.text(), "list\tList spaces\n:4\n");
  ASSERT_TRUE(Run({"__complete", "completion", ""}));
  EXPECT_EQ(out_.text(),
            "bash\tGenerate the autocompletion script for bash\n"
            "fish\tGenerate the autocompletion script for fish\n"
            "powershell\tGenerate the autocompletion script for powershell\n"
            "zsh\tGenerate the autocompletion script for zsh\n"
            ":4\n");
}

TEST_F(CompletionTest, FlagNamesLongAndShort) {
  // Two dashes match long names only: -i is a flag here too, but its one-letter form is not
  // offered.
  ASSERT_TRUE(Run({"__complete", "version", "--"}));
  EXPECT_EQ(out_.text(),
            "--base-url\toverride the base URL\n"
            "--debug\tprint debugging notes\n"
            "--help\thelp for version\n"
            "--instance\tinstance to use\n"
            "--output\toutput format\n"
            ":4\n");
  // A single dash matches both forms. Each letter follows its long name, and a flag without a
  // letter, such as --limit, gives one line.
  ASSERT_TRUE(Run({"__completeNoDesc", "spaces", "list", "-"}));
  EXPECT_EQ(out_.text(),
            "--all\n-a\n--base-url\n--debug\n-d\n--help\n-h\n--instance\n-i\n--limit\n--output\n"
            "-o\n--space_id\n:4\n");
  ASSERT_TRUE(Run({"__complete", "spaces", "list", "--l"}));
  EXPECT_EQ(out_.text(), "--limit\tmaximum number of items\n:4\n");
  // A finished one-letter form still matches itself. "--instance" stays out because its second
  // character is a dash, not "i".
  ASSERT_TRUE(Run({"__complete", "spaces", "list", "-i"}));
  EXPECT_EQ(out_.text(), "-i\tinstance to use\n:4\n");
}

TEST_F(CompletionTest, FlagValuesAndArgumentsMayBeFileNames) {
  struct Case {
    Args words;
    std::string output;
  };
  // None of these words has candidates to list, so the directive is the entire answer. A value
  // after "=" counts like one in a word of its own, and "get" changes from ":0" to ":4" once "id"
  // fills its only place.
  const Case cases[] = {
      {{"__complete", "version", "--instance", ""}, ":0\n"},  // a value: anything goes
      {{"__complete", "version", "-i", "--"}, ":0\n"},        // even one that looks like a flag
      {{"__complete", "version", "--output=j"}, ":0\n"},
      {{"__complete", "version", ""}, ":4\n"},  // takes no arguments
      {{"__complete", "spaces", "get", ""}, ":0\n"},
      {{"__complete", "spaces", "get", "id", ""}, ":4\n"},  // its one argument is there
      {{"__complete", "tail", "--", "-"}, ":0\n"},          // after "--" nothing is a flag
      {{"__complete", "auth", "x", ""}, ":4\n"},            // a group runs nothing
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.words)) << testing::PrintToString(c.words);
    EXPECT_EQ(out_.text(), c.output) << testing::PrintToString(c.words);
  }
}

// A command whose argument and flags say what completes them.
class SaidCompletionTest : public SampleTree {
 protected:
  // Gives the tree a command "use" whose argument is completed by a function, --mode by fixed
  // values, --path by files and --note by nothing, so one command reaches each of these
  // completers.
  SaidCompletionTest() {
    Command& use = root_->AddCommand(Command::New({
        .use = "use <name>",
        .short_desc = "Use a saved name",
        .args = ExactArgs(1),
        .complete_args = Completer::From([this](const Command& command, const Args& given) {
          // Records the command and how many arguments came before the word being completed; the
          // space keeps repeated calls apart.
          asked_ += command.Name() + "(" + std::to_string(given.size()) + ") ";
          // The first description contains a tab, the character that also separates name and
          // description in the output, so the expected text has a space there. "local" has no
          // description and is printed without a tab.
          return std::vector<Choice>{{"dev", "Development\tserver"}, {"local"}};
        }),
        .run = [](Command&, const Args&) { return Result<void>(); },
    }));
    use.Flags()
        .String("mode", 'm', "", "how")
        .Complete(Completer::Values({{"fast"}, {"slow", "takes longer"}}));
    use.Flags().String("path", '\0', "", "where").Complete(Completer::Files());
    use.Flags().String("note", '\0', "", "free text").Complete(Completer::Nothing());
  }
  struct Case {
    Args words;
    std::string output;  // what the hidden command writes for them
  };
  // A failed ASSERT_TRUE returns from this helper only: the remaining cases are skipped, but the
  // calling test goes on.
  void ExpectOutputs(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      ASSERT_TRUE(Run(c.words)) << testing::PrintToString(c.words);
      EXPECT_EQ(out_.text(), c.output) << testing::PrintToString(c.words);
    }
  }

  // GoogleTest builds a new fixture for each test, so the record starts empty every time, but it
  // grows over the runs within one test.
  std::string asked_;  // the calls of the argument's source
};

TEST_F(SaidCompletionTest, ValuesSourcesFilesOrNothing) {
  // In "--mode=f" the flag is part of the word being completed, so the candidate repeats it as
  // "--mode=fast"; as a separate word the value is just "fast". Flags and their values are not
  // counted as arguments, which is why "--mode fast d" still completes the first argument.
  ExpectOutputs({
      {{"__complete", "use", ""}, "dev\tDevelopment server\nlocal\n:4\n"},
      {{"__completeNoDesc", "use", ""}, "dev\nlocal\n:4\n"},
      {{"__complete", "use", "l"}, "local\n:4\n"},
      {{"__complete", "use", "x"}, ":4\n"},        // nothing matches: still no file names
      {{"__complete", "use", "dev", ""}, ":4\n"},  // its one argument is there
      {{"__complete", "use", "--mode", ""}, "fast\nslow\ttakes longer\n:4\n"},
      {{"__complete", "use", "--mode", "s"}, "slow\ttakes longer\n:4\n"},
      {{"__complete", "use", "-m", "f"}, "fast\n:4\n"},
      {{"__complete", "use", "-dm", "f"}, "fast\n:4\n"},  // the last letter of a group
      {{"__complete", "use", "--mode=f"}, "--mode=fast\n:4\n"},
      {{"__complete", "use", "--mode="}, "--mode=fast\n--mode=slow\ttakes longer\n:4\n"},
      {{"__complete", "use", "--path", ""}, ":0\n"},
      {{"__complete", "use", "--path=no"}, ":0\n"},
      {{"__complete", "use", "--note", ""}, ":4\n"},
      {{"__complete", "use", "--note=x"}, ":4\n"},
      {{"__complete", "use", "--mode", "fast", "d"}, "dev\tDevelopment server\n:4\n"},
      {{"__complete", "-o", "json", "use", "--note", "n", ""},
       "dev\tDevelopment server\nlocal\n:4\n"},
  });
}

TEST_F(SaidCompletionTest, SourceIsAskedOnlyForItsArgument) {
  // The three requests complete a flag's value, a second argument where one is allowed, and a flag
  // name. Since the record accumulates, the single check below covers them all.
  ASSERT_TRUE(Run({"__complete", "use", "--mode", ""}));
  ASSERT_TRUE(Run({"__complete", "use", "dev", ""}));
  ASSERT_TRUE(Run({"__complete", "use", "-"}));
  EXPECT_EQ(asked_, "");
  ASSERT_TRUE(Run({"__complete", "use", ""}));
  // The empty word being completed is not counted as given, hence 0. Equality with a single entry
  // also shows that the source ran once for the request.
  EXPECT_EQ(asked_, "use(0) ");
}

TEST_F(SaidCompletionTest, HelpCompletesThePathOfACommand) {
  // Subcommands are expected in a different order here: "list" before "get", whereas completing
  // after "spaces" itself gives "get" before "list".
  ExpectOutputs({
      {{"__complete", "help", "sp"}, "spaces\tManage spaces\n:4\n"},
      {{"__complete", "help", "spaces", ""},
       "list\tList spaces\nget\tGet a single space by ID\n:4\n"},
      {{"__complete", "help", "spaces", "list", ""}, ":4\n"},
      {{"__complete", "help", "nothing", ""}, ":4\n"},
      {{"__complete", "help", "se"}, ":4\n"},  // hidden commands stay hidden
  });
}

TEST_F(CompletionTest, DescriptionsKeepOneLineWithoutTabs) {
  root_->AddCommand(Command::New({.use = "multi",
                                  .short_desc = "first\tpart\nsecond line",
                                  .run = [](Command&, const Args&) { return Result<void>(); }}));
  // The tab turns into a space and everything from the newline on is dropped. Left in, the newline
  // would start what looks like another candidate.
  ASSERT_TRUE(Run({"__complete", "mu"}));
  EXPECT_EQ(out_.text(), "multi\tfirst part\n:4\n");
}

TEST_F(CompletionTest, ShellCommandsPrintTheirScripts) {
  struct Case {
    const char* shell;
    Shell kind;
  };
  for (const Case& c : {Case{"bash", Shell::kBash}, Case{"zsh", Shell::kZsh},
                        Case{"fish", Shell::kFish}, Case{"powershell", Shell::kPowerShell}}) {
    // The command has to print exactly what CompletionScript returns for the root's name, so the
    // content of the scripts can be tested without running commands.
    ASSERT_TRUE(Run({"completion", c.shell}));
    EXPECT_EQ(out_.text(), CompletionScript(c.kind, "app", Descriptions::kShow)) << c.shell;
    ASSERT_TRUE(Run({"completion", c.shell, "--no-descriptions"}));
    EXPECT_EQ(out_.text(), CompletionScript(c.kind, "app", Descriptions::kHide)) << c.shell;
    EXPECT_EQ(err_.text(), "");
  }
  // A surplus word is reported as an unknown command under the full path, not as a wrong number of
  // arguments.
  EXPECT_EQ(FailureOf({"completion", "bash", "extra"}),
            "unknown command \"extra\" for \"app completion bash\"");
  // Without a shell name the group still succeeds and prints its usage.
  ASSERT_TRUE(Run({"completion"}));
  EXPECT_NE(out_.text().find("Usage:\n  app completion [command]\n"), std::string::npos);
  ASSERT_TRUE(Run({"completion", "bash", "--help"}));
  EXPECT_NE(out_.text().find("source <(app completion bash)"), std::string::npos);
  EXPECT_NE(out_.text().find("      --no-descriptions   disable completion descriptions\n"),
            std::string::npos);
}

TEST(CompletionScriptTest, EachScriptCallsTheHiddenCommandOfItsProgram) {
  struct Case {
    Shell shell;
    const char* request;
    const char* registration;
  };
  // The dash in "my-tool" shows both spellings: registration keeps the name, while function names
  // use "my_tool". Earlier words and the current one are passed separately, and errors are
  // discarded so that they do not land in the line being typed.
  const Case cases[] = {
      {Shell::kBash, "output=$(\"$program\" __complete \"${words[@]:1}\" \"$current\" 2>/dev/null)",
       "complete -F __my_tool_complete my-tool\n"},
      {Shell::kZsh, "output=$(\"$program\" __complete \"${before[@]}\" \"$current\" 2>/dev/null)",
       "compdef _my_tool my-tool\n"},
      {Shell::kFish, "set -l output ($program __complete $words \"$current\" 2>/dev/null)",
       "complete -c my-tool -f -a '(__my_tool_complete)'\n"},
      {Shell::kPowerShell, "$output = & $program __complete @words $current 2>$null",
       "Register-ArgumentCompleter -Native -CommandName 'my-tool' -ScriptBlock {"},
  };
  for (const Case& c : cases) {
    std::string script = CompletionScript(c.shell, "my-tool", Descriptions::kShow);
    EXPECT_NE(script.find(c.request), std::string::npos) << script;
    EXPECT_NE(script.find(c.registration), std::string::npos) << script;
    // A placeholder left unreplaced would reach the user's shell as literal text.
    for (const char* placeholder : {"@PROG@", "@FN@", "@REQUEST@"}) {
      EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
    }

    std::string plain = CompletionScript(c.shell, "my-tool", Descriptions::kHide);
    std::string request = c.request;
    // 10 is the length of "__complete". The expected call is thus the same one with only the
    // hidden command's name changed; a request lacking that name would make replace throw
    // std::out_of_range.
    request.replace(request.find("__complete"), 10, "__completeNoDesc");
    EXPECT_NE(plain.find(request), std::string::npos) << plain;
  }
}

TEST(CompletionScriptTest, PowerShellTurnsCandidatesIntoCompletionResults) {
  std::string script = CompletionScript(Shell::kPowerShell, "corvane", Descriptions::kShow);
  // The words before the cursor come from the command's elements, the program left out, and
  // an empty word survives the call on old PowerShell versions.
  EXPECT_NE(script.find("for ($i = 1; $i -lt $elements.Count; $i++)"), std::string::npos);
  EXPECT_NE(script.find("$current = '\"\"'"), std::string::npos);
  // The limit of 2 splits at the first tab only, so a line gives at most a name and a description.
  EXPECT_NE(script.find("$name, $description = $line -split \"`t\", 2"), std::string::npos);
  // The name serves as both the inserted text and the list entry, and the description becomes the
  // tooltip.
  EXPECT_NE(script.find("[System.Management.Automation.CompletionResult]::new(\n"
                        "            $name, $name, 'ParameterValue', $description)"),
            std::string::npos);
  // Tests the bit of value 4: directive 4 gives 4, which is true, and 0 gives 0. Returning the
  // typed word matters because PowerShell falls back to file names when a completer returns
  // nothing.
  EXPECT_NE(script.find("if ($directive -band 4) { return $WordToComplete }"), std::string::npos);
}

}  // namespace
}  // namespace corvane::cli
