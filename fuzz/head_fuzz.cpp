// libFuzzer target for reply heads: the lines libcurl hands over one by one (status lines, header
// fields, the line that ends a head, 1xx heads before the final one, trailers), read by
// HeadReader, and the Location it keeps resolved as a redirect would be. The input is the head,
// one line per "\n".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "client/exchange.h"
#include "client/reply_head.h"
#include "client/url.h"
#include "fuzz_support.h"

namespace {

using namespace corvane;
using namespace corvane::client;
using fuzz::Check;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool SameHead(const ReplyHead& a, const ReplyHead& b) {
  return a.status == b.status && a.has_location == b.has_location && a.location == b.location &&
         a.content_length == b.content_length && a.encoded == b.encoded;
}

// The status code of a status line as libcurl reads it: three digits after the first space.
long StatusOf(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  HeadReader reader;
  const ReplyHead& head = reader.head();
  bool at_start = true;  // the next line is a status line
  bool closed = false;   // the head of a final (not 1xx) reply has ended
  long status = 0;
  std::string first_location;
  bool seen_location = false;
  bool encoded = false;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
    input.remove_prefix(line.size());

    const ReplyHead before = head;
    HeadLine kind = reader.Read(line);
    if (closed) {
      Check(kind == HeadLine::kTrailer, "lines after the final head are trailers");
      Check(SameHead(head, before), "trailers change nothing");
      continue;
    }
    if (at_start) {
      Check(kind == HeadLine::kStatus, "the first line of a head is its status line");
      Check(SameHead(head, ReplyHead{}), "a new reply starts from an empty head");
      at_start = false;
      status = StatusOf(line);
      seen_location = false;
      first_location.clear();
      encoded = false;
      continue;
    }
    if (line.front() == '\r' || line.front() == '\n') {
      Check(kind == HeadLine::kEnd, "a line that begins with CR or LF ends the head");
      Check(SameHead(head, before), "the end of a head changes nothing");
      if (status >= 200) {
        reader.Close();
        closed = true;
      } else {
        at_start = true;
      }
      continue;
    }
    Check(kind == HeadLine::kField, "other lines are fields");
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      std::string_view value = TrimBlanks(line.substr(colon + 1));
      if (EqualsNoCase(name, "location") && !seen_location) {
        seen_location = true;
        first_location = std::string(value);
      } else if (EqualsNoCase(name, "content-encoding") && !value.empty() &&
                 !EqualsNoCase(value, "identity")) {
        encoded = true;
      }
    }
    Check(head.has_location == seen_location && head.location == first_location,
          "the head keeps the first Location, trimmed");
    Check(head.encoded == encoded, "a content coding other than identity marks the body coded");
    Check(head.status == 0 && head.content_length == -1, "status and length are libcurl's");
  }
  Check(
      head.location.empty() || (!IsBlank(head.location.front()) && !IsBlank(head.location.back())),
      "a Location has no surrounding blanks");
  if (head.has_location) {
    static const Result<Url> kBase = ParseUrl("https://user:pw@api.example.com:8443/a/b?c=d#e");
    if (Result<Url> next = ResolveReference(*kBase, head.location)) {
      Result<Url> again = ParseUrl(next->ToString());
      Check(again.has_value() && again->ToString() == next->ToString(),
            "a followed Location is a URL that parses back to itself");
    }
  }
  return 0;
}
