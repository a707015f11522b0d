// Prints what the JSON layer makes of a set of inputs (validity, re-indented and compacted
// text, and the re-indentation of the text fed in small pieces), so that builds taking other
// scanner paths (SSE2, AVX2, portable, arm64) can be compared byte for byte:
//   json_paths_probe FILE|DIR...   (the files of each directory in name order, then inputs made
//                                   here that put every kind of stop at every block offset)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/indent_stream.h"
#include "json/json.h"

namespace {

using corvane::Result;
namespace json = corvane::json;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string outcome(const Result<void>& result, const std::string& text) {
  return result ? text : "error: " + result.error().message();
}

void probe(const std::string& name, const std::string& text) {
  std::string indented, compacted, streamed;
  const Result<void> indent = json::Indent(indented, text, "", "  ");
  const Result<void> compact = json::Compact(compacted, text, json::HTMLEscape::kYes);
  json::IndentStream stream(streamed, "", "  ");
  constexpr size_t kPiece = 7;  // not a multiple of any vector width
  for (size_t end = kPiece; end < text.size(); end += kPiece) {
    stream.Feed(std::string_view(text).substr(0, end));
  }
  const Result<void> finished = stream.Finish(text);
  std::printf("== %s\nvalid %d\n%s\n%s\n%s\n", name.c_str(), json::Valid(text) ? 1 : 0,
              outcome(indent, indented).c_str(), outcome(compact, compacted).c_str(),
              finished ? (streamed == indented ? "streamed: same" : "streamed: DIFFERS")
                       : ("streamed " + outcome(finished, "")).c_str());
}

// One string of `length` plain bytes with `stop` put at `at`: each kind of byte that ends a
// plain run, at every offset of the 16-, 32- and 64-byte blocks and across their ends.
void probeStops() {
  const std::vector<std::string> stops = {"\\\"", "\\\\", "\\n",      "\\u00e9", "\\x",
                                          "\x01", "\x7f", "\xc3\xa9", "\xff",    "\""};
  for (size_t s = 0; s < stops.size(); ++s) {
    for (size_t length : {15, 16, 31, 32, 63, 64, 65, 130}) {
      for (size_t at = 0; at <= length; ++at) {
        std::string body(length, 'a');
        body.insert(at, stops[s]);
        probe("stop " + std::to_string(s) + " length " + std::to_string(length) + " at " +
                  std::to_string(at),
              "[\"" + body + "\",{\"k\":\"" + body + "\"}]");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& file : files) probe(file.filename().string(), readFile(file));
  }
  probeStops();
  return 0;
}
