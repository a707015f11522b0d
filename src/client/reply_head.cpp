// The fields of a reply head that the transport acts on: Location and Content-Encoding.
#include "client/reply_head.h"

#include <string>

#include "base/ascii.h"

namespace corvane::client {

HeadLine HeadReader::Read(std::string_view line) {
  if (closed_) {
    return HeadLine::kTrailer;
  }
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
  if (colon == std::string_view::npos) {
    return HeadLine::kField;
  }
  std::string_view name = line.substr(0, colon);
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsNoCase(name, "retry-after") && head_.retry_after.empty()) {
    head_.retry_after = std::string(value);
  } else if (EqualsNoCase(name, "location") && !head_.has_location) {
    head_.has_location = true;
    head_.location = std::string(value);
  } else if (EqualsNoCase(name, "content-encoding") && !value.empty() &&
             !EqualsNoCase(value, "identity")) {
    head_.encoded = true;
  }
  return HeadLine::kField;
}

}  // namespace corvane::client
