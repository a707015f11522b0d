// The fields of a reply head that the transport acts on: Location and Content-Encoding.
#include "client/reply_head.h"

#include <string>

#include "base/ascii.h"

namespace corvane::client {
namespace {}  // namespace

HeadLine ReadHeadLine(std::string_view line, bool open, ReplyHead& head) {
  if (line.substr(0, 5) == "HTTP/") {
    head = ReplyHead{};
    return HeadLine::kStatus;
  }
  if (TrimBlanks(line).empty()) return HeadLine::kEnd;
  size_t colon = line.find(':');
  if (!open || colon == std::string_view::npos) return HeadLine::kField;
  std::string_view name = line.substr(0, colon);
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsNoCase(name, "location") && !head.has_location) {
    head.has_location = true;
    head.location = std::string(value);
  } else if (EqualsNoCase(name, "content-encoding") && !value.empty() &&
             !EqualsNoCase(value, "identity")) {
    head.encoded = true;
  }
  return HeadLine::kField;
}

}  // namespace corvane::client
