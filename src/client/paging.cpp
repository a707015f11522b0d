// ListAll: follows the service's cursors and gathers every page's items into one document.
#include <algorithm>
#include <new>
#include <optional>
#include <set>

#include "base/quote.h"
#include "client/client.h"
#include "json/decode.h"
#include "json/json.h"
#include "platform/memory.h"

namespace corvane::client {
namespace {

// From this size on, the aggregated document asks for huge pages.
constexpr size_t kHugeDocument = size_t{8} << 20;

// One reply of a list endpoint; `data` is the raw array of items in the reply body.
struct Page {
  std::string_view data;  // "" when absent or null
  bool has_more = false;
  std::string next_cursor;  // "" when absent or null
};

Result<Page> DecodePage(std::string_view body) {
  auto object = json::DecodeObject(body);
  if (!object) return Fail(object.error());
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
    if (!flag) return Fail(flag.error());
    page.has_more = *flag;
  }
  if (const std::string_view* cursor = object->Find("next_cursor")) {
    auto text = json::DecodeString(*cursor, "next_cursor");
    if (!text) return Fail(text.error());
    page.next_cursor = std::move(*text);
  }
  return page;
}

// Appends the items of the raw array `data` to `document`: after "[" for the first items, else
// after a comma. The array is compacted whole, in one pass, rather than item by item after a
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

Error PageError(const Error& cause) {
  return Error::Wrap("decoding page: " + cause.message(), cause);
}

}  // namespace

Result<std::string> Client::ListAll(std::string_view resource, Query* query) {
  Query none;
  Query& walk = query != nullptr ? *query : none;
  const std::string path = "/" + std::string(resource);
  // The cursors requested so far: one coming back means the pages form a loop.
  std::set<std::string> requested;
  if (const std::string* start = walk.Get("cursor")) requested.insert(*start);

  std::string document = R"({"data":)";  // the first items bring the "["
  bool first_item = true;
  for (;;) {
    auto body = Do("GET", path, &walk, nullptr, "");
    if (!body) return Fail(body.error());
    auto page = DecodePage(*body);
    if (!page) return Fail(PageError(page.error()));
    try {
      if (auto appended = AppendItems(document, page->data, first_item); !appended) {
        return Fail(PageError(appended.error()));
      }
    } catch (const std::bad_alloc&) {
      return Fail("not enough memory to gather every page of " + std::string(resource) + " (" +
                  std::to_string(document.size()) + " bytes gathered)");
    }
    if (!page->has_more || page->next_cursor.empty()) break;
    if (!requested.insert(page->next_cursor).second) {
      return Fail("cursor " + Quote(page->next_cursor) +
                  " repeated: the service is paging in a loop");
    }
    walk.Set("cursor", std::move(page->next_cursor));
  }
  document += first_item ? "[]}" : "]}";
  return document;
}

}  // namespace corvane::client
