// corvane's manual: one page per command, examples that the program accepts, every variable
// the program reads documented, and pages that groff reads without a warning.
#include "cmd/manual.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "cli/parse.h"
#include "cmd/root.h"
#include "support/run.h"

namespace corvane::cmd {
namespace {

const cli::ManPageInfo kInfo{
    .source = "corvane 9.9.9", .date = "2026-12-16", .manual = "Corvane Manual"};

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    words.push_back(word);
  }
  return words;
}

// The words of the corvane command in one line of an example: from "corvane" up to a pipe,
// a redirection or the end of a process substitution.
std::vector<std::string> corvaneWords(const std::string& line) {
  std::vector<std::string> words;
  bool started = false;
  for (std::string word : splitWords(line)) {
    if (!started) {
      started = word == "corvane" || word == "<(corvane";
      continue;
    }
    if (word == "|" || word == "||" || word == "&&" || word.front() == '>') {
      break;
    }
    bool closes = word.back() == ')';
    if (closes) {
      word.pop_back();
    }
    words.push_back(word);
    if (closes) {
      break;
    }
  }
  if (!started) {
    words = {"-"};  // no corvane command in the line: reported below
  }
  return words;
}

TEST(ManualTest, OnePagePerAvailableCommandAndNoneForHiddenOnes) {
  std::vector<ManualPage> pages = manualPages(kInfo);
  std::set<std::string> names;
  for (const ManualPage& page : pages) {
    EXPECT_TRUE(names.insert(page.name).second) << page.name << " twice";
  }
  for (const char* name :
       {"corvane", "corvane-auth-login", "corvane-cases-list", "corvane-files-download",
        "corvane-users-me", "corvane-help", "corvane-completion-bash", "corvane-version"}) {
    EXPECT_EQ(names.count(name), 1U) << name;
  }
  for (const std::string& name : names) {
    EXPECT_EQ(name.find("__complete"), std::string::npos) << name;
  }
  EXPECT_EQ(pages.front().name, "corvane");
  for (const char* section : {".SH EXIT STATUS\n", ".SH ENVIRONMENT\n", ".SH REQUESTS\n",
                              "User\\-Agent: corvane/VERSION", ".SH FILES\n", ".SH EXAMPLES\n",
                              ".BR corvane\\-emulator (1),\n", ".BR corvane\\-mcp (1)\n"}) {
    EXPECT_NE(pages.front().text.find(section), std::string::npos) << section;
  }
}

// Every example line runs a command of the tree with flags it has and arguments it accepts,
// and every page's examples use the command the page is about.
TEST(ManualTest, EveryCommandHasAnExampleTheProgramAccepts) {
  std::unique_ptr<cli::Command> root = newRootCmd();
  cli::AddBuiltIns(*root);
  for (const cli::Command* command : cli::ManPageCommands(*root)) {
    std::string example = manualExample(*command);
    ASSERT_FALSE(example.empty()) << command->CommandPath() << " has no example";
    EXPECT_NE(example.find(command->CommandPath()), std::string::npos)
        << command->CommandPath() << ": " << example;
    std::istringstream lines(example);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.front() == '#') {
        continue;
      }
      std::unique_ptr<cli::Command> tree = newRootCmd();
      cli::AddBuiltIns(*tree);
      cli::Found found = cli::FindCommand(*tree, corvaneWords(line));
      ASSERT_TRUE(cli::CheckUnknownCommand(found)) << line;
      ASSERT_TRUE(found.command->Runnable()) << line;
      Result<cli::Args> positional = cli::ParseFlags(*found.command, found.rest);
      ASSERT_TRUE(positional) << line << ": " << positional.error().message();
      if (const auto& check = found.command->info().args.check) {
        Result<void> accepted = check(*found.command, *positional);
        EXPECT_TRUE(accepted) << line << ": " << accepted.error().message();
      }
    }
  }
}

std::set<std::string> documentedVariables() {
  std::set<std::string> names;
  for (const cli::ManSection& section : manualSections()) {
    if (section.title != "Environment") {
      continue;
    }
    for (const cli::ManEntry& entry : section.entries) {
      std::regex name("[A-Za-z_]+");
      for (auto it = std::sregex_iterator(entry.term.begin(), entry.term.end(), name);
           it != std::sregex_iterator(); ++it) {
        names.insert(it->str());
      }
    }
  }
  return names;
}

TEST(ManualTest, EnvironmentListsTheVariablesTheProgramReads) {
  std::set<std::string> documented = documentedVariables();
  for (const char* name :
       {"CORVANE_INSTANCE", "CORVANE_BASE_URL", "CORVANE_API_KEY", "CORVANE_TIMEOUT",
        "CORVANE_NO_PROGRESS", "CORVANE_DEBUG", "XDG_CONFIG_HOME", "HOME", "HTTP_PROXY",
        "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "SSL_CERT_FILE",
        "SSL_CERT_DIR", "PATH"}) {
    EXPECT_EQ(documented.count(name), 1U) << name;
  }
  // A variable of our own named anywhere in the program's sources is one it reads.
  std::regex own("CORVANE_[A-Z0-9_]*[A-Z0-9]");
  std::error_code error;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(CORVANE_SOURCE_DIR "/src", error)) {
    std::string path = entry.path().string();
    if (!path.ends_with(".cpp") && !path.ends_with(".h")) {
      continue;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    for (auto it = std::sregex_iterator(source.begin(), source.end(), own);
         it != std::sregex_iterator(); ++it) {
      EXPECT_EQ(documented.count(it->str()), 1U) << it->str() << " in " << path;
    }
  }
  EXPECT_FALSE(error) << error.message();
}

// All pages in one groff run: a warning names the line of the joined text.
TEST(ManualTest, PagesRenderWithoutWarnings) {
  test::RunOptions options;
  options.args = {"-ww", "-z", "-man", "-Tutf8"};
  options.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
  options.stdin_text = "";
  for (const ManualPage& page : manualPages(kInfo)) {
    *options.stdin_text += page.text;
  }
  test::RunResult groff = test::RunProgram("/usr/bin/groff", options);
  EXPECT_EQ(groff.exit, 0);
  EXPECT_EQ(groff.err, "");
}

}  // namespace
}  // namespace corvane::cmd
