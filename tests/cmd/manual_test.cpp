// corvane's manual: one page per command, examples that the program accepts, every variable
// the program reads documented, data pages told from the resource table, and pages that groff
// and mandoc read without a warning.
#include "cmd/manual.h"

#include <algorithm>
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
#include "cmd/resource.h"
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

// The text of a page between its DESCRIPTION heading and the next heading.
std::string sectionOf(const std::string& page, const std::string& heading) {
  size_t start = page.find(".SH " + heading + "\n");
  if (start == std::string::npos) {
    return "";
  }
  start += heading.size() + 5;
  return page.substr(start, page.find("\n.SH ", start) - start);
}

const ManualPage* pageNamed(const std::vector<ManualPage>& pages, const std::string& name) {
  for (const ManualPage& page : pages) {
    if (page.name == name) {
      return &page;
    }
  }
  return nullptr;
}

// Every page of a generated data command says what it sends and prints, from its row: the
// request, the filters of list and --all, the body of create and update, its exit codes.
TEST(ManualTest, DataCommandPagesTellTheirRequestFromTheResourceTable) {
  const std::vector<ManualPage> pages = manualPages(kInfo);
  struct Verb {
    const char* name;
    const char* method;
    const char* path_tail;  // after /api/v1/public/<resource>
    const char* also;       // a further text of the page's DESCRIPTION
  };
  const Verb verbs[] = {
      {"list", "GET", "", "With \\-\\-all"},
      {"get", "GET", "/<id>", "the id escaped as one path segment"},
      {"create", "POST", "", "The body comes from \\-\\-data"},
      {"update", "PATCH", "/<id>", "The body comes from \\-\\-data"},
      {"delete", "DELETE", "/<id>", "{\"id\":\"<id>\",\"deleted\":true}"},
  };
  int checked = 0;
  for (const resource& row : resourceTable()) {
    for (const Verb& verb : verbs) {
      const ManualPage* page = pageNamed(pages, "corvane-" + row.name + "-" + verb.name);
      if (page == nullptr) {
        continue;  // not generated for this row (users create, agents delete, files create)
      }
      ++checked;
      // roff breaks lines where it likes: compare with the line breaks made blanks.
      std::string description = sectionOf(page->text, "DESCRIPTION");
      std::replace(description.begin(), description.end(), '\n', ' ');
      std::string request =
          std::string(verb.method) + " /api/v1/public/" + row.name + verb.path_tail;
      EXPECT_NE(description.find(request), std::string::npos) << page->name << description;
      EXPECT_NE(description.find(verb.also), std::string::npos) << page->name << description;
      EXPECT_NE(description.find("prints on standard output"), std::string::npos) << page->name;
      if (std::string(verb.name) == "list") {
        for (const filter& f : row.filters) {
          EXPECT_NE(description.find(f.name + " (" + f.usage + ")"), std::string::npos)
              << page->name << ": " << f.name;
        }
      }
      std::string exit_status = sectionOf(page->text, "EXIT STATUS");
      for (const char* code : {"\\fB0\\fR", "\\fB1\\fR", "\\fB3\\fR", "\\fB4\\fR", "\\fB5\\fR"}) {
        EXPECT_NE(exit_status.find(code), std::string::npos) << page->name << ": " << code;
      }
      EXPECT_NE(sectionOf(page->text, "EXAMPLES"), "") << page->name;
    }
  }
  EXPECT_EQ(checked, 30);
  // Other commands keep their own texts, and a data command's help stays its short line.
  EXPECT_EQ(sectionOf(pageNamed(pages, "corvane-files-upload")->text, "EXIT STATUS"), "");
  std::unique_ptr<cli::Command> root = newRootCmd();
  cli::Command* list = cli::FindCommand(*root, {"cases", "list"}).command;
  EXPECT_EQ(list->info().long_desc, "");
  EXPECT_EQ(list->info().short_desc, "List cases");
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

// mandoc lints one page at a time, at every level of its lint.
TEST(ManualTest, PagesPassMandocLint) {
  test::RunOptions options;
  options.args = {"-T", "lint", "-W", "all"};
  options.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
  for (const ManualPage& page : manualPages(kInfo)) {
    options.stdin_text = page.text;
    test::RunResult mandoc = test::RunProgram("/usr/bin/mandoc", options);
    EXPECT_EQ(mandoc.out + mandoc.err, "") << page.name;
    EXPECT_EQ(mandoc.exit, 0) << page.name;
  }
}

}  // namespace
}  // namespace corvane::cmd
