// The Debian packages of this build, corvane and corvane-emulator, as a user gets them: their
// file lists, control fields and copyright, the programs run from the unpacked trees, manual
// pages that man reads without a warning, and completion files that each shell finds where the
// package puts them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "cmd/manual.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RunOptions;
using test::RunProgram;
using test::RunResult;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      out.push_back(line);
    }
  }
  return out;
}

// The newest version named by NEWS: "corvane 1.2.3 (2026-01-02)".
std::string newsVersion() {
  std::ifstream in(CORVANE_SOURCE_DIR "/NEWS");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("corvane ") && line.ends_with(")") && line.find(" (") != line.npos) {
      return line.substr(8, line.find(" (") - 8);
    }
  }
  return "";
}

class PackageTest : public ::testing::Test {
 protected:
  // The packages are made once, by CPack from this build, and unpacked once into one tree.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    RunResult cpack = Run(
        CORVANE_CPACK,
        {"-G", "DEB", "--config", CORVANE_BUILD_DIR "/CPackConfig.cmake", "-B", dir_->Path("out")});
    ASSERT_EQ(cpack.exit, 0) << cpack.out << cpack.err;
    for (const auto& entry : std::filesystem::directory_iterator(dir_->Path("out"))) {
      if (entry.path().extension() == ".deb") {
        std::string name = entry.path().filename().string();
        debs_[name.substr(0, name.find('_'))] = entry.path().string();
      }
    }
    ASSERT_EQ(debs_.size(), 2U) << cpack.out;
    for (const auto& [name, deb] : debs_) {
      RunResult unpacked = Run("dpkg-deb", {"-x", deb, root()});
      ASSERT_EQ(unpacked.exit, 0) << name << ": " << unpacked.err;
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override {
    if (debs_.size() != 2 || !debs_.contains("corvane") || !debs_.contains("corvane-emulator")) {
      GTEST_FAIL() << "the packages corvane and corvane-emulator were not made";
    }
  }

  static const std::string& deb(const std::string& package) { return debs_.at(package); }
  static std::string root() { return dir_->Path("root"); }

  static RunResult Run(const std::string& program, std::vector<std::string> args,
                       std::map<std::string, std::string> extra_env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.env = {{"PATH", root() + "/usr/bin:/usr/local/bin:/usr/bin:/bin"},
                   {"LC_ALL", "C.UTF-8"},
                   {"HOME", dir_->Path("home")},
                   {"TERM", "dumb"}};
    for (auto& [name, value] : extra_env) {
      options.env[name] = value;
    }
    options.cwd = dir_->path();
    return RunProgram(program, options);
  }

  static std::unique_ptr<test::TempDir> dir_;
  static std::map<std::string, std::string> debs_;  // package name -> its file
};

std::unique_ptr<test::TempDir> PackageTest::dir_;
std::map<std::string, std::string> PackageTest::debs_;

// The files of a package, each checked for its owner and mode.
std::set<std::string> FilesOf(const std::string& contents) {
  std::set<std::string> files;
  for (const std::string& line : lines(contents)) {
    // "-rw-r--r-- root/root 489 2026-12-16 08:18 ./usr/share/..."
    std::string path = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(line.find("root/root"), 11U) << line;
    if (line.front() == 'd') {
      EXPECT_EQ(line.substr(0, 10), "drwxr-xr-x") << line;
      continue;
    }
    EXPECT_EQ(line.substr(0, 10), path.starts_with("./usr/bin/") ? "-rwxr-xr-x" : "-rw-r--r--")
        << line;
    files.insert(path);
  }
  return files;
}

TEST_F(PackageTest, EachPackageHoldsItsProgramsPagesCompletionsAndDocuments) {
  std::set<std::string> corvane = {
      "./usr/bin/corvane",
      "./usr/bin/corvane-mcp",
      "./usr/share/bash-completion/completions/corvane",
      "./usr/share/zsh/vendor-completions/_corvane",
      "./usr/share/fish/vendor_completions.d/corvane.fish",
      "./usr/share/doc/corvane/changelog.gz",
      "./usr/share/doc/corvane/copyright",
      "./usr/share/man/man1/corvane-mcp.1.gz",
  };
  for (const cmd::ManualPage& page : cmd::manualPages({})) {
    corvane.insert("./usr/share/man/man1/" + page.name + ".1.gz");
  }
  const std::map<std::string, std::set<std::string>> expected = {
      {"corvane", corvane},
      {"corvane-emulator",
       {"./usr/bin/corvane-emulator", "./usr/share/doc/corvane-emulator/changelog.gz",
        "./usr/share/doc/corvane-emulator/copyright",
        "./usr/share/man/man1/corvane-emulator.1.gz"}},
  };
  for (const auto& [package, files] : expected) {
    RunResult contents = Run("dpkg-deb", {"-c", deb(package)});
    ASSERT_EQ(contents.exit, 0) << contents.err;
    EXPECT_EQ(FilesOf(contents.out), files) << package;
  }
}

TEST_F(PackageTest, ControlFieldsNameTheVersionAndEveryDependency) {
  struct Case {
    std::string package;
    std::string section;
    std::string summary;
    std::vector<std::string> depends;
  };
  const Case cases[] = {
      // libcurl is opened at run time, so no tool finds it: it must be named all the same.
      {"corvane",
       "utils",
       "agent-first command-line client",
       {"libcurl4 (>= 7.85.0)", "libc6 (>="}},
      {"corvane-emulator",
       "devel",
       "local stand-in of the Corvane service",
       {"libcpp-httplib", "libc6 (>="}},
  };
  for (const Case& c : cases) {
    RunResult fields = Run("dpkg-deb", {"-f", deb(c.package), "Package", "Version", "Section",
                                        "Priority", "Maintainer", "Depends", "Description"});
    ASSERT_EQ(fields.exit, 0) << fields.err;
    const std::string& f = fields.out;
    EXPECT_NE(f.find("Package: " + c.package + "\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Version: " + std::string(build::kVersion) + "\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Section: " + c.section + "\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Priority: optional\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Maintainer: "), std::string::npos) << f;
    EXPECT_NE(f.find("Description: " + c.summary), std::string::npos) << f;
    for (const std::string& dependency : c.depends) {
      EXPECT_NE(f.find(dependency), std::string::npos) << c.package << " needs " << dependency;
    }
    // One version everywhere: the build's, NEWS's newest entry, and the changelog's.
    RunResult changelog = Run("zcat", {root() + "/usr/share/doc/" + c.package + "/changelog.gz"});
    EXPECT_TRUE(changelog.out.starts_with("corvane (" + std::string(build::kVersion) +
                                          ") unstable; urgency=medium\n"))
        << changelog.out;
  }
  EXPECT_EQ(newsVersion(), build::kVersion);
}

// The client's package must not bring the emulator's HTTP server library, neither through its
// Depends nor through a library its programs load.
TEST_F(PackageTest, CorvaneAloneNeedsNoServerLibrary) {
  RunResult depends = Run("dpkg-deb", {"-f", deb("corvane"), "Depends"});
  ASSERT_EQ(depends.exit, 0) << depends.err;
  EXPECT_EQ(depends.out.find("httplib"), std::string::npos) << depends.out;
  for (const char* program : {"corvane", "corvane-mcp"}) {
    RunResult needed = Run("objdump", {"-p", root() + "/usr/bin/" + program});
    ASSERT_EQ(needed.exit, 0) << needed.err;
    EXPECT_NE(needed.out.find("NEEDED"), std::string::npos) << program;
    EXPECT_EQ(needed.out.find("httplib"), std::string::npos) << program;
  }
  RunResult emulator = Run("objdump", {"-p", root() + "/usr/bin/corvane-emulator"});
  EXPECT_NE(emulator.out.find("libcpp-httplib"), std::string::npos) << "the check sees it";
}

// Both packages carry the same copyright file, in Debian's machine-readable form, naming the
// licence of the LICENSE file at the top of the sources.
TEST_F(PackageTest, CopyrightNamesTheApacheLicence) {
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string copyright = read(root() + "/usr/share/doc/corvane/copyright");
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos);
  EXPECT_NE(copyright.find("\nLicense: Apache-2.0\n"), std::string::npos);
  EXPECT_NE(copyright.find("/usr/share/common-licenses/Apache-2.0"), std::string::npos);
  EXPECT_EQ(read(root() + "/usr/share/doc/corvane-emulator/copyright"), copyright);
  const std::string licence = read(CORVANE_SOURCE_DIR "/LICENSE");
  EXPECT_NE(licence.find("Apache License\n                           Version 2.0, January 2004"),
            std::string::npos);
  EXPECT_NE(licence.find("END OF TERMS AND CONDITIONS"), std::string::npos);
}

TEST_F(PackageTest, UnpackedProgramsRun) {
  RunResult version = Run(root() + "/usr/bin/corvane", {"version"});
  EXPECT_EQ(version.exit, 0) << version.err;
  EXPECT_EQ(version.out, "{\n  \"version\": \"" + std::string(build::kVersion) + "\"\n}\n");
  RunResult emulator = Run(root() + "/usr/bin/corvane-emulator", {"--help"});
  EXPECT_EQ(emulator.exit, 0) << emulator.err;
  EXPECT_TRUE(emulator.out.starts_with("Usage: corvane-emulator")) << emulator.out;
}

// Read as lintian reads them: man with its warnings on, at 80 columns (all pages in one run).
TEST_F(PackageTest, ManualPagesOpenWithoutWarnings) {
  std::vector<std::string> args = {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z"};
  for (const auto& entry : std::filesystem::directory_iterator(root() + "/usr/share/man/man1")) {
    args.push_back(entry.path().string());
  }
  EXPECT_GT(args.size(), 40U);
  RunResult man = Run("man", args, {{"MANWIDTH", "80"}});
  EXPECT_EQ(man.exit, 0);
  EXPECT_EQ(man.err, "");
  // By name, as a user opens them: the man path follows PATH to ../share/man.
  for (const char* page :
       {"corvane", "corvane-files-download", "corvane-emulator", "corvane-mcp"}) {
    RunResult man = Run("man", {page}, {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}});
    EXPECT_EQ(man.exit, 0) << page << ": " << man.err;
    EXPECT_NE(man.out.find("NAME"), std::string::npos) << page;
  }
}

// Both lint tools have nothing to say about any page: mandoc at every level of its lint, groff
// with all its warnings. Each tool's messages name the page they are about.
TEST_F(PackageTest, ManualPagesPassMandocLintAndGroffWarnings) {
  const char* script = R"SH(
for page; do
  zcat "$page" >page.1 || exit 1
  mandoc -T lint -W all page.1 2>&1 | sed "s|page.1|${page##*/}|"
  groff -man -Tutf8 -ww -z page.1 2>&1 | sed "s|^|${page##*/}: |"
done
)SH";
  std::vector<std::string> args = {"-c", script, "sh"};
  for (const auto& entry : std::filesystem::directory_iterator(root() + "/usr/share/man/man1")) {
    args.push_back(entry.path().string());
  }
  ASSERT_GT(args.size(), 40U);
  RunResult lint = Run("/bin/sh", args);
  EXPECT_EQ(lint.exit, 0);
  EXPECT_EQ(lint.out + lint.err, "");
}

// bash-completion loads the file on the first TAB after `corvane`, from XDG_DATA_DIRS.
TEST_F(PackageTest, BashLoadsTheCompletionOnDemand) {
  const char* script = R"SH(
source /usr/share/bash-completion/bash_completion || exit 2
complete -p corvane 2>/dev/null && exit 3
_completion_loader corvane
complete -p corvane
COMP_LINE="corvane ca" COMP_POINT=10 COMPREPLY=()
__corvane_complete
printf '%s\n' "${COMPREPLY[@]}"
)SH";
  RunResult bash = Run("bash", {"--norc", "--noprofile", "-c", script},
                       {{"XDG_DATA_DIRS", root() + "/usr/share"}});
  EXPECT_EQ(bash.exit, 0) << bash.err;
  EXPECT_EQ(bash.out, "complete -F __corvane_complete corvane\ncases\n");
}

// compinit finds _corvane in the package's directory of fpath; a TAB then completes with it.
TEST_F(PackageTest, ZshFindsTheCompletionInItsPath) {
  const char* script = R"SH(
zmodload zsh/zpty || exit 2
log=$1 dir=$2
zpty -b z zsh -f -i
zpty -w z "PS1='> '; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "print -r -- registered:\$_comps[corvane] >> ${(q)log}"
zpty -w z "compadd() { local -a m; builtin compadd -O m \"\$@\"; print -rl -- \"\${m[@]/#/M:}\" >> ${(q)log}; builtin compadd \"\$@\"; }"
zpty -w z '_probe() { _corvane "$@"; local r=$?; print -r -- COMP${:-LETED} > /dev/tty; return r; }; compdef _probe corvane'
zpty -w -n z $'corvane ca\t'
zpty -r z out '*COMPLETED*' || exit 3
zpty -d z
)SH";
  std::string log = dir_->Path("zsh.log");
  RunResult zsh = Run("timeout", {"60", "zsh", "-f", "-c", script, "zsh", log,
                                  root() + "/usr/share/zsh/vendor-completions"});
  EXPECT_EQ(zsh.exit, 0) << zsh.err;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> logged = lines(text.str());
  EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()),
            (std::set<std::string>{"registered:_corvane", "M:cases"}));
}

// fish reads completions from the vendor directory on its completion path.
TEST_F(PackageTest, FishFindsTheCompletionInItsPath) {
  RunResult fish = Run(
      "fish", {"--no-config", "-c", "set -p fish_complete_path $argv[1]; complete -C'corvane ca'",
               root() + "/usr/share/fish/vendor_completions.d"});
  EXPECT_EQ(fish.exit, 0) << fish.err;
  EXPECT_EQ(fish.out, "cases\tManage cases\n");
}

#ifndef CORVANE_SANITIZED_BUILD
// Lintian, Debian's package checker, finds no error in either package (the sanitizer build's
// binaries differ from a release, so it is checked in the plain build only).
TEST_F(PackageTest, LintianFindsNoError) {
  for (const auto& [package, file] : debs_) {
    RunResult lintian = Run("lintian", {"--fail-on", "error", file});
    EXPECT_EQ(lintian.exit, 0) << package << ": " << lintian.out << lintian.err;
    for (const std::string& line : lines(lintian.out)) {
      EXPECT_FALSE(line.starts_with("E: ")) << line;
    }
  }
}
#endif

}  // namespace
}  // namespace corvane
