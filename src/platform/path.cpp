// Lexical path handling: the usual rules of cleaning, applied element by element.
#include "platform/path.h"

#include <vector>

namespace corvane::platform {

std::string CleanPath(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t start = 0;
  // The bound is inclusive so that the last element is taken too: start ends at size + 1, and "a/"
  // yields a final empty element, which is dropped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") {
      continue;
    }
    if (element == "..") {
      // A kept ".." can't be cancelled by another, so "a/../../../b" becomes "../../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path may climb above its start
      }
      continue;  // "/.." is "/"
    }
    kept.push_back(element);
  }

  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += kept[i];
  }
  // Only a relative path can end up empty here, as "a/.." does.
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool any = false;
  for (std::string_view part : parts) {
    if (part.empty()) {
      continue;
    }
    if (any) {
      joined += '/';
    }
    // A leading "/" in a later part doesn't restart the path: "a" and "/b" give "a//b", cleaned to
    // "a/b".
    joined += part;
    any = true;
  }
  // CleanPath would turn empty text into ".", so that case bypasses it.
  return any ? CleanPath(joined) : std::string();
}

}  // namespace corvane::platform
