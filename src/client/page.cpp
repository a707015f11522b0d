// Reading list replies and gathering their items into one document.
#include "client/page.h"

#include <algorithm>

#include "json/decode.h"
#include "json/json.h"
#include "platform/memory.h"

namespace corvane::client {
namespace {

// From this size on, the aggregated document asks for huge pages.
constexpr size_t kHugeDocument = size_t{8} << 20;

}  // namespace

Result<Page> DecodePage(std::string_view body) {
  auto object = json::DecodeObject(body);
  if (!object) {
    return Fail(object.error());
  }
  Page page;
  if (const std::string_view* data = object->Find("data")) {
    if (data->front() == '[') {
      page.data = *data;
    } else if (data->front() != 'n') {
      auto wrong_type = json::DecodeArray(*data, "data");  // fails, naming the type found
      return Fail(wrong_type.error());
    }
  }
  if (const std::string_view* has_more = object->Find("has_more")) {
    auto flag = json::DecodeBool(*has_more, "has_more");
    if (!flag) {
      return Fail(flag.error());
    }
    page.has_more = *flag;
  }
  if (const std::string_view* cursor = object->Find("next_cursor")) {
    auto text = json::DecodeString(*cursor, "next_cursor");
    if (!text) {
      return Fail(text.error());
    }
    page.next_cursor = std::move(*text);
  }
  return page;
}

// The array is compacted whole, in one pass, rather than item by item after a
// walk to find them: the paging of a long list spends most of its own time here.
Result<void> AppendItems(std::string& document, std::string_view data, bool& first_item) {
  if (data.empty()) {
    return {};
  }
  const size_t start = document.size();
  if (size_t needed = start + data.size() + 2; needed > document.capacity()) {
    document.reserve(std::max(needed, 2 * document.capacity()));
    // Filling a large document page by page costs more than compacting into it.
    if (document.capacity() >= kHugeDocument) {
      platform::AdviseHugePages(document.data(), document.capacity());
    }
  }
  if (auto compacted = json::Compact(document, data, json::HTMLEscape::kYes); !compacted) {
    return compacted;
  }
  document.pop_back();  // "]"
  if (document.size() == start + 1) {
    document.resize(start);  // "[]": no items
    return {};
  }
  if (!first_item) {
    document[start] = ',';  // the "[" becomes the separator
  }
  first_item = false;
  return {};
}

}  // namespace corvane::client
