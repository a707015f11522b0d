// The fields of a reply head that the transport acts on: Location and Content-Encoding.
#include "client/reply_head.h"

#include <string>

#include "client/ascii.h"

namespace corvane::client {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  while (!text.empty() && kBlanks.find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && kBlanks.find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

HeadLine HeadReader::Read(std::string_view line) {
  if (closed_) return HeadLine::kTrailer;
  if (atStart_) {
    atStart_ = false;
    head_ = ReplyHead{};
    return HeadLine::kStatus;
  }
  if (line.empty() || line.front() == '\r' || line.front() == '\n') {
    atStart_ = true;  // a 1xx head ends here, and the next line begins the next reply
    return HeadLine::kEnd;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HeadLine::kField;
  std::string_view name = line.substr(0, colon);
  std::string_view value = Trim(line.substr(colon + 1));
  if (EqualsNoCase(name, "location") && !head_.has_location) {
    head_.has_location = true;
    head_.location = std::string(value);
  } else if (EqualsNoCase(name, "content-encoding") && !value.empty() &&
             !EqualsNoCase(value, "identity")) {
    head_.encoded = true;
  }
  return HeadLine::kField;
}

}  // namespace corvane::client
