// corvane-manpages: writes the manual pages of the programs at build time, from their own
// command trees or usage texts, so that the pages cannot drift from --help.
//
//   corvane-manpages --out DIR --version V --date D tree corvane
//   corvane-manpages --out DIR --version V --date D usage PROGRAM SUMMARY HELP-FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/manpage.h"
#include "cmd/manual.h"
#include "platform/file.h"

namespace {

using corvane::Fail;
using corvane::Result;
using corvane::cli::ManPageInfo;
using corvane::cmd::ManualPage;

// The programs whose pages come from a command tree. A new program with a tree adds one row
// (and links its library to this tool).
struct TreeProgram {
  const char* name;
  std::function<std::vector<ManualPage>(const ManPageInfo&)> pages;
};

const std::vector<TreeProgram>& treePrograms() {
  static const std::vector<TreeProgram> programs = {
      {"corvane", corvane::cmd::manualPages},
  };
  return programs;
}

struct Options {
  std::string out;
  std::string version;
  std::string date;
  std::vector<std::string> words;  // "tree NAME" or "usage PROGRAM SUMMARY HELP-FILE"
};

Result<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string* target = arg == "--out"       ? &options.out
                          : arg == "--version" ? &options.version
                          : arg == "--date"    ? &options.date
                                               : nullptr;
    if (target == nullptr) {
      options.words.push_back(arg);
    } else if (i + 1 < argc) {
      *target = argv[++i];
    } else {
      return Fail(arg + " needs a value");
    }
  }
  if (options.out.empty() || options.version.empty() || options.date.empty()) {
    return Fail("--out, --version and --date are required");
  }
  return options;
}

Result<void> writePage(const std::string& dir, const ManualPage& page) {
  std::string path = dir + "/" + page.name + ".1";
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    return Fail("open " + path + ": " + std::strerror(errno));
  }
  bool written = std::fwrite(page.text.data(), 1, page.text.size(), file) == page.text.size();
  if (std::fclose(file) != 0 || !written) {
    return Fail("write " + path + ": " + std::strerror(errno));
  }
  return {};
}

Result<std::vector<ManualPage>> pages(const Options& options) {
  ManPageInfo info{
      .source = "corvane " + options.version, .date = options.date, .manual = "Corvane Manual"};
  const std::vector<std::string>& w = options.words;
  if (w.size() == 2 && w[0] == "tree") {
    for (const TreeProgram& program : treePrograms()) {
      if (w[1] == program.name) {
        return program.pages(info);
      }
    }
    return Fail("no command tree for " + w[1]);
  }
  if (w.size() == 4 && w[0] == "usage") {
    auto usage = corvane::platform::ReadFile(w[3]);
    if (!usage) {
      return Fail(usage.error());
    }
    auto text = corvane::cli::ManPageFromUsage(w[1], w[2], *usage, info, {.see_also = {"corvane"}});
    if (!text) {
      return Fail(text.error());
    }
    return std::vector<ManualPage>{{w[1], *text}};
  }
  return Fail("expected \"tree PROGRAM\" or \"usage PROGRAM SUMMARY HELP-FILE\"");
}

Result<void> run(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    return Fail(options.error());
  }
  if (auto made = corvane::platform::MakeDirs(options->out, 0755); !made) {
    return made;
  }
  auto all = pages(*options);
  if (!all) {
    return Fail(all.error());
  }
  for (const ManualPage& page : *all) {
    if (auto written = writePage(options->out, page); !written) {
      return written;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = run(argc, argv); !done) {
    std::fprintf(stderr, "corvane-manpages: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
