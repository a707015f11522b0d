// The lines of a reply head, as libcurl hands them over one by one, read as libcurl reads them.
#pragma once

#include <string_view>

#include "client/exchange.h"

namespace corvane::client {

/// What one line handed over by libcurl is.
enum class HeadLine {
  kStatus,   ///< the first line of a head: a reply begins (a new one after a 1xx reply, say)
  kEnd,      ///< the line that ends a head
  kField,    ///< a header field, or a line without a colon, which is ignored
  kTrailer,  ///< any line after the final head: a trailer of a chunked body, never a head field
};

/// Reads the head lines of one exchange into a ReplyHead. The first line of each head is its
/// status line, whatever it says; a line that begins with CR or LF ends the head, as libcurl
/// decides (a line of blanks is a folded field, not an end); once the final head is closed,
/// every later line is a trailer and changes nothing. So the head that picks where a body goes
/// is the one libcurl read that body under.
class HeadReader {
 public:
  /// Reads one `line` (its line ending included). A status line starts a fresh head; while the
  /// head is open, the first Location field sets `location` (without surrounding blanks) and a
  /// Content-Encoding other than identity sets `encoded`. The status and the length are
  /// libcurl's to read. Fails only by throwing std::bad_alloc.
  HeadLine Read(std::string_view line);

  /// Marks the head read so far as the final one (not 1xx): later lines are trailers.
  void Close() { closed_ = true; }
  bool closed() const { return closed_; }

  ReplyHead& head() { return head_; }

 private:
  ReplyHead head_;
  bool atStart_ = true;  // the next line is a status line
  bool closed_ = false;
};

}  // namespace corvane::client
