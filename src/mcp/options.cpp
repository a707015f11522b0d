// Parsing corvane-mcp's few options by hand: one of them repeats, and there are no commands.
#include "mcp/options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/quote.h"
#include "mcp/tools.h"

namespace corvane::mcp {
namespace {

// Adds the comma-separated names of `list` to `toolsets`, checking each.
Result<void> AddToolsets(std::string_view list, std::vector<std::string>& toolsets) {
  const std::vector<std::string> known = ToolsetNames();
  while (!list.empty()) {
    // Without a comma, find returns npos and min takes the rest of the list. For "a,b" the first
    // round takes "a" and drops two characters; the second takes "b" and drops one, not two, which
    // empties the list and ends the loop.
    size_t comma = std::min(list.find(','), list.size());
    std::string name(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
    // Stray commas are harmless: "a,,b" and "a,b," both give a and b, and an empty list adds
    // nothing.
    if (name.empty()) {
      continue;
    }
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      std::string names;
      for (const std::string& k : known) {
        // The separator goes before each name but the first, when names is still empty.
        names += (names.empty() ? "" : ", ") + k;
      }
      return Fail("unknown toolset " + Quote(name) + " (one of " + names + ")");
    }
    toolsets.push_back(std::move(name));
  }
  return {};
}

// A budget in bytes: a whole number of at least kMinBudget.
Result<size_t> ParseBudget(std::string_view text) {
  size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "64k" reads as 64 and only the
  // end check refuses it. An empty text, a sign or a number too large for size_t comes back as an
  // error.
  if (error != std::errc() || end != text.data() + text.size() ||
      value < static_cast<size_t>(kMinBudget)) {
    return Fail("--max-result-bytes takes a number of bytes of at least " +
                std::to_string(kMinBudget) + ", not " + Quote(text));
  }
  return value;
}

}  // namespace

std::string Usage() {
  // The default size and the toolset names are written out by hand in this text, so a change to
  // kDefaultBudget or ToolsetNames() has to be repeated here.
  return "Usage: corvane-mcp [options]\n"
         "\n"
         "Serves corvane's operations as Model Context Protocol tools over standard input and\n"
         "output (JSON-RPC 2.0, one message per line), for agents that call tools rather than\n"
         "run commands. An MCP client starts it; logs go to standard error. The instance, base\n"
         "URL and API key are resolved as corvane resolves them: the options below, then\n"
         "CORVANE_INSTANCE, CORVANE_BASE_URL and CORVANE_API_KEY, then the saved instance.\n"
         "A saved key goes only to the origin of its instance's saved base URL.\n"
         "Every request it makes, file downloads included, carries the header\n"
         "User-Agent: corvane-mcp/VERSION (VERSION as --version prints it).\n"
         "A reply is held in memory up to 1 GiB (less on a machine with little memory); a\n"
         "larger one, a reply that is not JSON, or a result that does not fit in memory is a\n"
         "result with isError, and the server goes on serving.\n"
         "Up to four tool calls run at once; notifications/cancelled stops one, and a\n"
         "progressToken in a call's _meta asks for notifications/progress. A request that\n"
         "changes nothing is tried again up to 2 times when the service is busy\n"
         "(CORVANE_RETRIES sets another count; 0: never).\n"
         "\n"
         "Options:\n"
         "  -i, --instance NAME     instance to use (defaults to the current instance)\n"
         "  --base-url URL          override the API base URL\n"
         "  --read-only             offer only the tools that change nothing, on the service or\n"
         "                          on local files (so no files_upload or files_download)\n"
         "  --toolsets LIST         offer only the tools of these resources, comma-separated:\n"
         "                          spaces, cases, notes, procedures, agents, files, users\n"
         "  --files-root DIR        let files_upload and files_download read and write under\n"
         "                          DIR (repeatable); without it they are not offered\n"
         "  --keep-hidden-text      leave invisible characters (tags, bidirectional controls,\n"
         "                          zero-width and control characters) in the strings of\n"
         "                          results; by default they are removed\n"
         "  --max-result-bytes N    the most bytes a tool's result takes (default 65536): a\n"
         "                          list returns the records that fit and a cursor to go on\n"
         "  --version               print the version\n"
         "  -h, --help              show this help\n";
}

Result<Options> ParseOptions(const std::vector<std::string>& words) {
  Options options;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    std::string name(word);
    std::optional<std::string> value;
    // Only the first '=' splits, so --files-root=a=b has the value "a=b". "--instance=" gives an
    // empty value, which still counts as given and does not take the next word. Short flags are
    // not split: "-i=x" stays whole and ends as an unknown flag.
    if (size_t eq = word.find('='); word.starts_with("--") && eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = std::string(word.substr(eq + 1));
    }
    if (name == "--read-only" || name == "--keep-hidden-text" || name == "--help" || name == "-h" ||
        name == "--version") {
      // A switch can only be turned on, so --read-only=false is an error rather than being taken
      // for --read-only.
      if (value) {
        return Fail("flag takes no argument: " + name);
      }
      (name == "--read-only"          ? options.readOnly
       : name == "--keep-hidden-text" ? options.keepHiddenText
       : name == "--version"          ? options.version
                                      : options.help) = true;
      // Parsing goes on after --help and --version too, so a bad word later in the line still
      // fails the whole call.
      continue;
    }
    if (name != "--instance" && name != "-i" && name != "--base-url" && name != "--toolsets" &&
        name != "--files-root" && name != "--max-result-bytes") {
      // Values are consumed together with their flags, so a word that gets here without a dash
      // belongs to no flag.
      if (word.starts_with('-')) {
        return Fail("unknown flag: " + name);
      }
      return Fail("unexpected argument " + Quote(word));
    }
    if (!value) {
      if (i + 1 == words.size()) {
        return Fail("flag needs an argument: " + name);
      }
      // The next word is taken whatever it looks like: "--instance --read-only" names the instance
      // "--read-only" and sets no switch. Advancing i keeps the loop from reading that word again
      // as a flag.
      value = words[++i];
    }
    if (name == "--instance" || name == "-i") {
      // When repeated, this flag, --base-url and --max-result-bytes keep the last value, while
      // --toolsets and --files-root add to what is there.
      options.instance = *value;
    } else if (name == "--base-url") {
      options.baseURL = *value;
    } else if (name == "--max-result-bytes") {
      Result<size_t> budget = ParseBudget(*value);
      if (!budget) {
        return Fail(budget.error());
      }
      options.budget = *budget;
    } else if (name == "--toolsets") {
      if (Result<void> added = AddToolsets(*value, options.toolsets); !added) {
        return Fail(added.error());
      }
    } else {
      // Only --files-root is left by now. A new flag that takes a value needs its name in the
      // check above and its own branch before this one, or its value would be filed as a
      // directory.
      options.filesRoots.push_back(*value);
    }
  }
  return options;
}

}  // namespace corvane::mcp
