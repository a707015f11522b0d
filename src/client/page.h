// The replies of a list endpoint: reading one page, and gathering the items of pages into one
// document.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::client {

/// One reply of a list endpoint; `data` is the raw array of items in the reply body.
struct Page {
  std::string_view data;  ///< "" when absent or null; points into the decoded body
  bool has_more = false;
  std::string next_cursor;  ///< "" when absent or null
};

/// Reads a list reply: an object (or null) whose "data" is an array or null, "has_more" a
/// boolean or null and "next_cursor" a string or null. Fails with the decoder's message for a
/// body that is not such an object.
Result<Page> DecodePage(std::string_view body);

/// Appends the items of the raw array `data` (a valid JSON array, or "") to `document`,
/// compacted with <, >, &, U+2028 and U+2029 escaped: after "[" for the first items, else after
/// a comma; `first_item` turns false once an item was written. Fails with the compaction's
/// message for `data` that is not valid JSON, leaving `document` as it was.
Result<void> AppendItems(std::string& document, std::string_view data, bool& first_item);

}  // namespace corvane::client
