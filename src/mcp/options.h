// The command line of corvane-mcp.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "mcp/budget.h"

namespace corvane::mcp {

/// What the user chose when starting the server.
struct Options {
  std::string instance = {};  ///< --instance/-i: as corvane's flag
  std::string baseURL = {};   ///< --base-url: as corvane's flag
  bool readOnly = false;
  bool keepHiddenText = false;     ///< --keep-hidden-text: results keep invisible characters
  size_t budget = kDefaultBudget;  ///< --max-result-bytes: the most bytes a result takes
  std::vector<std::string> toolsets = {};    ///< --toolsets a,b (repeatable; names are checked)
  std::vector<std::string> filesRoots = {};  ///< --files-root DIR (repeatable)
  bool help = false;
  bool version = false;
};

/// The usage text printed by --help.
std::string Usage();

/// Parses the words after the program name: "--name value", "--name=value", "-i value", the
/// switches --read-only, --help/-h and --version. Fails with "unknown flag: <word>", "flag
/// needs an argument: <flag>", "unexpected argument <word>", or "unknown toolset <name> (one
/// of spaces, cases, ...)".
Result<Options> ParseOptions(const std::vector<std::string>& words);

}  // namespace corvane::mcp
