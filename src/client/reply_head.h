// The lines of a reply head, as libcurl hands them over one by one.
#pragma once

#include <string_view>

#include "client/exchange.h"

namespace corvane::client {

/// What one line of a reply head is.
enum class HeadLine {
  kStatus,  ///< "HTTP/...": a reply begins (a new one after a 1xx reply, say)
  kEnd,     ///< the blank line that ends a head
  kField,   ///< anything else: a header field, or a line without a colon, which is ignored
};

/// Reads one `line` of a reply head (its line ending included) into `head`. A status line
/// resets `head`; while the head is `open`, the first Location field sets `location` (without
/// surrounding blanks) and a Content-Encoding other than identity sets `encoded`. The status
/// and the length are libcurl's to read. Fails only by throwing std::bad_alloc.
HeadLine ReadHeadLine(std::string_view line, bool open, ReplyHead& head);

}  // namespace corvane::client
