// ListAll: follows the service's cursors and gathers every page's items into one document.
#include <optional>
#include <set>

#include "base/quote.h"
#include "client/client.h"
#include "json/decode.h"
#include "json/json.h"

namespace corvane::client {
namespace {

// One reply of a list endpoint; the items are raw spans into the reply body.
struct Page {
  std::vector<std::string_view> items;
  bool has_more = false;
  std::string next_cursor;  // "" when absent or null
};

Result<Page> DecodePage(std::string_view body) {
  auto object = json::DecodeObject(body);
  if (!object) return Fail(object.error());
  Page page;
  if (const std::string_view* data = object->Find("data")) {
    auto items = json::DecodeArray(*data, "data");
    if (!items) return Fail(items.error());
    page.items = std::move(*items);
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

  std::string document = R"({"data":[)";
  bool first_item = true;
  for (;;) {
    auto body = Do("GET", path, &walk, nullptr, "");
    if (!body) return Fail(body.error());
    auto page = DecodePage(*body);
    if (!page) return Fail(PageError(page.error()));
    for (std::string_view item : page->items) {
      if (!first_item) document += ',';
      first_item = false;
      if (auto compacted = json::Compact(document, item, json::HTMLEscape::kYes); !compacted) {
        return Fail(PageError(compacted.error()));
      }
    }
    if (!page->has_more || page->next_cursor.empty()) break;
    if (!requested.insert(page->next_cursor).second) {
      return Fail("cursor " + Quote(page->next_cursor) +
                  " repeated: the service is paging in a loop");
    }
    walk.Set("cursor", std::move(page->next_cursor));
  }
  document += "]}";
  return document;
}

}  // namespace corvane::client
