// The completion scripts in the real shells: each script is loaded the way its help says, a
// partial command line is completed, and the candidates the shell received are checked.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/pty.h"
#include "support/run.h"

namespace corvane {
namespace {

using test::RunOptions;
using test::RunProgram;
using test::RunResult;
using test::Sandbox;
using test::TempDir;

std::vector<std::string> nonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The pattern has to match the whole line, not a part of it. Literal parentheses therefore need
// escaping, and a prefix test needs a trailing `.*`.
bool anyMatches(const std::vector<std::string>& lines, const std::string& pattern) {
  std::regex re(pattern);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return std::regex_match(line, re); });
}

// Calls the completion function the way bash does, with the line typed so far.
constexpr const char* kBashDriver = R"SH(
source <(corvane completion bash $2) || exit 2
COMP_LINE=$1 COMP_POINT=${#1} COMPREPLY=()
__corvane_complete
printf '%s\n' "${COMPREPLY[@]}"
)SH";

// Runs one interactive zsh (through zsh/zpty) for several completions, since starting the
// completion system is slow. Each argument after the log is either "@load [flag]", which loads
// the script, or a line that is typed followed by TAB. The log gets "=== <line>", then every
// match the completion system receives ("M:name") and every line it would list ("D:text").
constexpr const char* kZshDriver = R"SH(
zmodload zsh/zpty || exit 2
log=$1
shift
zpty -b z zsh -f -i
zpty -w z "PS1='> '; autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd() { local -a m; builtin compadd -O m \"\$@\"; print -rl -- \"\${m[@]/#/M:}\" >> ${(q)log}; local i; for (( i = 1; i < \$#; i++ )); do [[ \${@[i]} == -d ]] && print -rl -- \"\${(@P)\${@[i+1]}/#/D:}\" >> ${(q)log}; done; builtin compadd \"\$@\"; }"
for item in "$@"; do
  if [[ $item == @load* ]]; then
    zpty -w z "source <(corvane completion zsh ${item#@load})"
    zpty -w z 'functions[_corvane_under_test]=$functions[_corvane]; _corvane() { _corvane_under_test "$@"; local r=$?; print -r -- COMP${:-LETED} > /dev/tty; return r; }'
    continue
  fi
  print -r -- "=== $item" >> $log
  zpty -w -n z "$item"$'\t'
  zpty -r z out '*COMPLETED*' || exit 3
  zpty -w -n z $'\C-u'
done
zpty -d z
)SH";

// $argv[1] is the typed line and $argv[2] the optional flag for the script generator. `complete
// -C` prints the candidates fish would offer, one per line, with a tab before the description.
// `and` skips it if loading the script failed.
constexpr const char* kFishDriver =
    "corvane completion fish $argv[2] | source; and complete -C\"$argv[1]\"";

class ShellCompletionTest : public ::testing::Test {
 protected:
  ShellCompletionTest() {
    std::string bin = CORVANE_BIN;
    env_ = sandbox_.Env();
    env_["PATH"] = bin.substr(0, bin.rfind('/')) + ":" + env_["PATH"];
    std::ofstream(workdir_.Path("notes.txt")) << "x";
    // Two saved instances; the current one points at a server that must hear nothing.
    test::WriteInstance(sandbox_, "dev", "key-dev", service_.url());
    test::WriteInstance(sandbox_, "localhost-8080", "key-local", "http://localhost:8080");
    test::WriteRoot(sandbox_, "dev");
  }
  // Completing never asks the service anything, whatever was completed.
  ~ShellCompletionTest() override { EXPECT_EQ(service_.requests().size(), 0U); }

  RunResult Shell(const std::string& shell, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.env = env_;
    options.cwd = workdir_.path();
    RunResult result = RunProgram(shell, options);
    // A fatal assertion cannot be used in a function that returns a value, so a failed shell is
    // recorded and the test goes on with whatever output there is.
    EXPECT_EQ(result.exit, 0) << shell << " failed: " << result.err;
    return result;
  }

  // The word after the script text becomes $0, which makes the line $1 and the flag $2. An empty
  // flag is harmless here because the driver leaves $2 unquoted and bash drops it. With no
  // candidates printf still writes one empty line, which nonEmptyLines removes.
  std::vector<std::string> Bash(const std::string& line, const std::string& flag = "") {
    return nonEmptyLines(
        Shell("bash", {"--norc", "--noprofile", "-c", kBashDriver, "bash", line, flag}).out);
  }

  struct ZshResult {
    // A set, because the completion system may receive the same name in several calls and their
    // order does not matter. The listed lines keep order and repeats.
    std::set<std::string> matches;
    std::vector<std::string> listed;
  };
  /// Runs the zsh driver on `items` and returns the result of each typed line.
  std::map<std::string, ZshResult> Zsh(std::vector<std::string> items) {
    std::string log = sandbox_.home() + "/zsh-completion.log";
    // The 60 is the limit in seconds for timeout. The second "zsh" becomes the script's $0, the
    // log its $1, and the items follow as the arguments it loops over.
    std::vector<std::string> args = {"60", "zsh", "-f", "-c", kZshDriver, "zsh", log};
    args.insert(args.end(), items.begin(), items.end());
    // The guard only ends a hung shell; the test asserts nothing about time.
    Shell("timeout", std::move(args));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, ZshResult> results;
    // Stays null until the first "=== " header, so entries logged before any typed line are
    // ignored.
    ZshResult* current = nullptr;
    for (const std::string& entry : nonEmptyLines(text.str())) {
      if (entry.rfind("=== ", 0) == 0) {
        // The header alone creates the entry, so a line that completed to nothing is still
        // present, with empty results. Trailing spaces survive: "=== corvane " gives the key
        // "corvane ". Later insertions do not move map elements, so the pointer stays valid.
        current = &results[entry.substr(4)];
      }
      if (current == nullptr) {
        continue;
      }
      if (entry.rfind("M:", 0) == 0) {
        current->matches.insert(entry.substr(2));
      }
      if (entry.rfind("D:", 0) == 0) {
        current->listed.push_back(entry.substr(2));
      }
    }
    return results;
  }

  std::vector<std::string> Fish(const std::string& line, const std::string& flag = "") {
    std::vector<std::string> args = {"--no-config", "-c", kFishDriver, line};
    if (!flag.empty()) {
      args.push_back(flag);  // fish would pass an empty word on
    }
    return nonEmptyLines(Shell("fish", std::move(args)).out);
  }

  /// What an interactive shell on a terminal did with `line` typed and then `keys` (a TAB,
  /// or two to list): the words of the command line it then held, as one line, followed by
  /// every line the terminal showed meanwhile (a listing of candidates).
  struct Typed {
    std::string line;                // the command line after completion, words joined by " "
    std::vector<std::string> shown;  // what the terminal showed between typing and running
  };
  Typed Interactive(const std::string& shell, const std::string& line,
                    const std::string& keys = "\t") {
    std::vector<std::string> entries;
    for (const auto& [name, value] : env_) {
      entries.push_back(name + "=" + value);
    }
    entries.push_back("TERM=dumb");
    bool bash = shell == "bash";
    std::vector<std::string> args =
        bash ? std::vector<std::string>{"--norc", "--noprofile", "-i"}
             : std::vector<std::string>{"--no-config", "-i", "-C", "cd " + workdir_.path()};
    test::PtyProcess process(bash ? "/bin/bash" : "/usr/bin/fish", args, entries);
    // The prompt is only ever printed, never typed: "READY" is split in what is typed.
    process.Write(bash ? "cd " + workdir_.path() +
                             "; source <(corvane completion bash); PS1='REA''DY> '\r"
                       : "corvane completion fish | source; "
                         "function fish_prompt; echo -n 'REA''DY> '; end\r");
    EXPECT_TRUE(process.ReadUntil("READY> ")) << process.output();
    size_t start = process.output().size();
    // Complete, then run the line as the arguments of printf, one word to a line; "END"
    // marks the end of its output (typed as EN""D, so that the echo never matches).
    process.Write(line + keys);
    process.Write("\x01printf 'W<%s>\\n' \x05; echo EN\"\"D\r");
    EXPECT_TRUE(process.ReadUntil("\nEND")) << process.output();
    Typed typed;
    std::istringstream out(process.output().substr(start));
    bool words_started = false;
    for (std::string shown; std::getline(out, shown);) {
      if (!shown.empty() && shown.back() == '\r') {
        shown.pop_back();
      }
      if (shown.starts_with("W<") && shown.ends_with(">")) {
        words_started = true;
        typed.line += (typed.line.empty() ? "" : " ") + shown.substr(2, shown.size() - 3);
      } else if (!words_started && !shown.empty() && shown.find("READY> ") == std::string::npos) {
        typed.shown.push_back(shown);
      }
    }
    return typed;
  }

  Sandbox sandbox_;
  TempDir workdir_;  // the shell's working directory, holding notes.txt
  std::map<std::string, std::string> env_;
  test::FakeServer service_;
};

using Lines = std::vector<std::string>;

TEST_F(ShellCompletionTest, BashRegistersAndCompletes) {
  RunResult registered = Shell("bash", {"--norc", "--noprofile", "-c",
                                        "source <(corvane completion bash); complete -p corvane"});
  EXPECT_EQ(registered.out, "complete -F __corvane_complete corvane\n");

  EXPECT_EQ(Bash("corvane ver"), Lines{"version"});
  EXPECT_EQ(Bash("corvane -o json --instance dev ver"), Lines{"version"});
  EXPECT_EQ(Bash("corvane completion z"), Lines{"zsh"});
  EXPECT_EQ(Bash("corvane version --inst"), Lines{"--instance"});
  EXPECT_EQ(Bash("corvane version -i"), Lines{"-i"});
  EXPECT_EQ(Bash("corvane version "), Lines{});
  EXPECT_EQ(Bash("corvane version --instance lo"), Lines{"localhost-8080"});
}

TEST_F(ShellCompletionTest, BashListsCandidatesWithDescriptions) {
  Lines root = Bash("corvane ");
  // Names are padded to line up the descriptions, so the patterns accept any number of spaces
  // between the two.
  EXPECT_TRUE(anyMatches(root, R"(version +\(Print the CLI version\))"))
      << ::testing::PrintToString(root);
  EXPECT_TRUE(anyMatches(root, R"(help +\(Help about any command\))"));
  EXPECT_TRUE(anyMatches(
      root, R"(completion +\(Generate the autocompletion script for the specified shell\))"));
  EXPECT_FALSE(anyMatches(root, "__complete.*"));

  Lines flags = Bash("corvane version -");
  // Short and long forms count as separate candidates, which is why there are more entries than
  // flags. Adding a flag to version changes this number.
  EXPECT_EQ(flags.size(), 7U) << ::testing::PrintToString(flags);
  EXPECT_TRUE(
      anyMatches(flags, R"(--instance +\(instance to use \(defaults to the current instance\)\))"));
  EXPECT_TRUE(anyMatches(flags, R"(-o +\(output format: json\))"));

  // Without descriptions each line is the name and nothing else, so an exact search replaces the
  // patterns.
  Lines plain = Bash("corvane ", "--no-descriptions");
  for (const char* name : {"completion", "help", "version"}) {
    EXPECT_NE(std::find(plain.begin(), plain.end(), name), plain.end()) << name;
  }
}

TEST_F(ShellCompletionTest, ZshCompletesThroughItsCompletionSystem) {
  auto results = Zsh({"@load",
                      "corvane ver",
                      "corvane ",
                      "corvane version --",
                      "corvane version -",
                      "corvane completion ",
                      "corvane version --instance ",
                      "corvane version ",
                      "corvane cases list --sort ",
                      "corvane cases list --direction=",
                      "corvane -o ",
                      "corvane config use ",
                      "corvane auth logout ",
                      "corvane cases get ",
                      "corvane cases list --cursor ",
                      "corvane cases create --file ",
                      "corvane files upload ",
                      "corvane files download fil_1 --out=",
                      "corvane help cases ",
                      "@load --no-descriptions",
                      "corvane comp"});

  const ZshResult& unique = results["corvane ver"];
  EXPECT_EQ(unique.matches, std::set<std::string>{"version"});
  EXPECT_EQ(unique.listed, Lines{"version  -- Print the CLI version"});

  const ZshResult& root = results["corvane "];
  for (const char* name : {"completion", "help", "version"}) {
    EXPECT_EQ(root.matches.count(name), 1U);
  }
  EXPECT_EQ(root.matches.count("__complete"), 0U);
  EXPECT_TRUE(anyMatches(root.listed, "help +-- Help about any command"))
      << ::testing::PrintToString(root.listed);

  const ZshResult& flags = results["corvane version --"];
  EXPECT_EQ(flags.matches,
            (std::set<std::string>{"--base-url", "--help", "--instance", "--output"}));
  EXPECT_TRUE(anyMatches(flags.listed, "--output +-- output format: json"));
  EXPECT_EQ(results["corvane version -"].matches.count("-i"), 1U);

  EXPECT_EQ(results["corvane completion "].matches,
            (std::set<std::string>{"bash", "fish", "powershell", "zsh"}));

  // What a word completes: saved names, fixed values, file names where a file is meant.
  const std::set<std::string> instances = {"dev", "localhost-8080"};
  EXPECT_EQ(results["corvane version --instance "].matches, instances);
  EXPECT_TRUE(anyMatches(results["corvane version --instance "].listed,
                         "localhost-8080 +-- http://localhost:8080"));
  EXPECT_EQ(results["corvane config use "].matches, instances);
  EXPECT_EQ(results["corvane auth logout "].matches, instances);
  EXPECT_EQ(results["corvane cases list --sort "].matches,
            (std::set<std::string>{"created_at", "updated_at"}));
  EXPECT_EQ(results["corvane cases list --direction="].matches,
            (std::set<std::string>{"--direction=asc", "--direction=desc"}));
  EXPECT_EQ(results["corvane -o "].matches, std::set<std::string>{"json"});
  EXPECT_EQ(results["corvane help cases "].matches.count("list"), 1U);
  for (const char* line : {"corvane cases create --file ", "corvane files upload ",
                           "corvane files download fil_1 --out="}) {
    EXPECT_EQ(results[line].matches, std::set<std::string>{"notes.txt"}) << line;
  }
  for (const char* line :
       {"corvane version ", "corvane cases get ", "corvane cases list --cursor "}) {
    ASSERT_EQ(results.count(line), 1U) << line;
    EXPECT_TRUE(results[line].matches.empty()) << line;
  }

  const ZshResult& plain = results["corvane comp"];
  EXPECT_EQ(plain.matches, std::set<std::string>{"completion"});
  EXPECT_EQ(plain.listed, Lines{"completion"});
}

TEST_F(ShellCompletionTest, FishCompletesWithDescriptions) {
  // Unlike bash, fish gets the description even when one candidate is left, separated by a tab.
  EXPECT_EQ(Fish("corvane ver"), Lines{"version\tPrint the CLI version"});
  Lines root = Fish("corvane ");
  EXPECT_NE(std::find(root.begin(), root.end(), "help\tHelp about any command"), root.end())
      << ::testing::PrintToString(root);
  // Comparing whole lists also fixes the order in which the flags are printed.
  EXPECT_EQ(Fish("corvane version --"),
            (Lines{"--base-url\toverride the API base URL", "--help\thelp for version",
                   "--instance\tinstance to use (defaults to the current instance)",
                   "--output\toutput format: json"}));
  Lines dash = Fish("corvane version -");
  EXPECT_NE(std::find(dash.begin(), dash.end(), "-o\toutput format: json"), dash.end())
      << ::testing::PrintToString(dash);
  EXPECT_EQ(Fish("corvane ver", "--no-descriptions"), Lines{"version"});
}

TEST_F(ShellCompletionTest, FishFallsBackToFilesOnlyWhereAllowed) {
  EXPECT_EQ(Fish("corvane files upload no"), Lines{"notes.txt"});
  EXPECT_EQ(Fish("corvane files download fil_1 --out=no"), Lines{"--out=notes.txt"});
  EXPECT_EQ(Fish("corvane version --instance no"), Lines{});
  EXPECT_EQ(Fish("corvane version "), Lines{});
  EXPECT_EQ(Fish("corvane -i "), (Lines{"dev\t" + service_.url() + ", the current instance",
                                        "localhost-8080\thttp://localhost:8080"}));
}

// Typed at an interactive shell on a terminal: what one TAB makes of the line.
TEST_F(ShellCompletionTest, InteractiveBashAndFishCompleteWhatEachWordMeans) {
  struct Case {
    const char* typed;
    const char* completed;
  };
  const Case cases[] = {
      // fixed values and saved names
      {"corvane cases list --sort cr", "corvane cases list --sort created_at"},
      {"corvane notes list --direction=de", "corvane notes list --direction=desc"},
      {"corvane version -o j", "corvane version -o json"},
      {"corvane -i loc", "corvane -i localhost-8080"},
      {"corvane spaces list --instance=loc", "corvane spaces list --instance=localhost-8080"},
      {"corvane config use loc", "corvane config use localhost-8080"},
      {"corvane auth logout loc", "corvane auth logout localhost-8080"},
      {"corvane completion fi", "corvane completion fish"},
      {"corvane help us", "corvane help users"},
      // file names where a file is meant
      {"corvane cases create --file no", "corvane cases create --file notes.txt"},
      {"corvane notes update not_1 -f no", "corvane notes update not_1 -f notes.txt"},
      {"corvane files upload no", "corvane files upload notes.txt"},
      {"corvane files download fil_1 --out no", "corvane files download fil_1 --out notes.txt"},
      // and nowhere else: the word stays as typed
      {"corvane cases get no", "corvane cases get no"},
      {"corvane files download no", "corvane files download no"},
      {"corvane cases list --cursor no", "corvane cases list --cursor no"},
      {"corvane cases list --space_id no", "corvane cases list --space_id no"},
      {"corvane cases list --limit no", "corvane cases list --limit no"},
      {"corvane cases create --data no", "corvane cases create --data no"},
      {"corvane files upload x --space-id no", "corvane files upload x --space-id no"},
      {"corvane auth login no", "corvane auth login no"},
      {"corvane config use no", "corvane config use no"},
  };
  for (const char* shell : {"bash", "fish"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(Interactive(shell, c.typed).line, c.completed) << shell << ": " << c.typed;
    }
  }
}

// Two TABs list the saved names with their base URLs, and no file name.
TEST_F(ShellCompletionTest, InteractiveBashListsInstancesWithTheirBaseURLs) {
  Typed typed = Interactive("bash", "corvane -i ", "\t\t");
  EXPECT_EQ(typed.line, "corvane -i");
  EXPECT_TRUE(anyMatches(typed.shown, "dev +\\(" + service_.url() + ", the current instance\\)"))
      << ::testing::PrintToString(typed.shown);
  EXPECT_TRUE(anyMatches(typed.shown, "localhost-8080 +\\(http://localhost:8080\\)"));
  EXPECT_FALSE(anyMatches(typed.shown, ".*notes.txt.*"));
}

TEST_F(ShellCompletionTest, PowerShellScriptAsksTheHiddenCommand) {
  // PowerShell cannot run here: check the request the script makes and its answer.
  RunResult script = Shell(CORVANE_BIN, {"completion", "powershell"});
  EXPECT_NE(script.out.find("Register-ArgumentCompleter -Native -CommandName 'corvane'"),
            std::string::npos);
  EXPECT_NE(script.out.find("$output = & $program __complete @words $current 2>$null"),
            std::string::npos);
  RunResult plain = Shell(CORVANE_BIN, {"completion", "powershell", "--no-descriptions"});
  EXPECT_NE(plain.out.find("& $program __completeNoDesc @words $current"), std::string::npos);

  // What the script sends for "corvane completion p<TAB>" and for "corvane <TAB>".
  EXPECT_EQ(Shell(CORVANE_BIN, {"__complete", "completion", "p"}).out,
            "powershell\tGenerate the autocompletion script for powershell\n:4\n");
  // Saved names and fixed values with ":4" (no file names); ":0" where a file is meant.
  EXPECT_EQ(Shell(CORVANE_BIN, {"__complete", "-i", ""}).out,
            "dev\t" + service_.url() +
                ", the current instance\nlocalhost-8080\thttp://localhost:8080\n:4\n");
  EXPECT_EQ(Shell(CORVANE_BIN, {"__complete", "cases", "list", "--sort=u"}).out,
            "--sort=updated_at\n:4\n");
  EXPECT_EQ(Shell(CORVANE_BIN, {"__complete", "cases", "get", ""}).out, ":4\n");
  EXPECT_EQ(Shell(CORVANE_BIN, {"__complete", "files", "upload", ""}).out, ":0\n");
  RunResult root = Shell(CORVANE_BIN, {"__complete", ""});
  EXPECT_NE(root.out.find("version\tPrint the CLI version\n"), std::string::npos);
  EXPECT_EQ(root.out.substr(root.out.size() - 3), ":4\n");
}

}  // namespace
}  // namespace corvane
