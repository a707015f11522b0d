// ListAll: follows the service's cursors and gathers every page's items into one document.
#include <algorithm>
#include <new>
#include <optional>
#include <set>

#include "base/quote.h"
#include "client/client.h"
#include "client/page.h"

namespace corvane::client {
namespace {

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
