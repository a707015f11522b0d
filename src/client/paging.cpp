// ListAll: follows the service's cursors and gathers every page's items into one document,
// written page by page.
#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <unordered_set>

#include "base/quote.h"
#include "base/writer.h"
#include "client/client.h"
#include "client/held_body.h"
#include "client/page.h"
#include "json/decode.h"

namespace corvane::client {
namespace {

Error PageError(const Error& cause) {
  return Error::Wrap("decoding page: " + cause.message(), cause);
}

}  // namespace

Result<std::string> Client::ListAll(std::string_view resource, Query* query,
                                    const Context& context) {
  std::string document;
  HeldBody held(document);  // each page is held to the limit, and so is all of them
  if (Result<void> listed = ListAllInto(resource, query, held, context); !listed) {
    return Fail(listed.error());
  }
  return document;
}

Result<void> Client::ListAllInto(std::string_view resource, Query* query, Writer& document,
                                 const Context& context) {
  Query none;
  Query& walk = query != nullptr ? *query : none;
  const std::string path = "/" + std::string(resource);
  // A digest of each cursor requested so far: one coming back means the pages form a loop.
  // Digests, not the cursors, so that a service handing out long fresh cursors forever costs a
  // few bytes a page; a digest that collides by chance only ends the listing with that error.
  std::unordered_set<size_t> requested;
  auto digest = [](std::string_view cursor) { return std::hash<std::string_view>{}(cursor); };
  if (const std::string* start = walk.Get("cursor")) {
    requested.insert(digest(*start));
  }

  std::string piece = R"({"data":)";  // the first items bring the "["
  bool first_item = true;
  uint64_t gathered = 0;
  uint64_t pages = 0;
  uint64_t items = 0;
  for (;;) {
    auto body = Do({"GET", path, &walk}, context);
    if (!body) {
      return Fail(body.error());
    }
    auto page = DecodePage(*body);
    if (!page) {
      return Fail(PageError(page.error()));
    }
    try {
      if (auto appended = AppendItems(piece, page->data, first_item); !appended) {
        return Fail(PageError(appended.error()));
      }
      if (auto written = document.Write(piece); !written) {
        return Fail(written.error());
      }
    } catch (const std::bad_alloc&) {
      return Fail("not enough memory to gather every page of " + std::string(resource) + " (" +
                  std::to_string(gathered) + " bytes gathered)");
    }
    gathered += piece.size();
    piece.clear();
    ++pages;
    if (Observer* observer = context.observer; observer != nullptr && observer->WantsProgress()) {
      // Counted only for a watcher: it costs a second pass over the page.
      auto data = json::DecodeArray(page->data.empty() ? "null" : page->data, "data");
      items += data ? data->size() : 0;
      observer->PageFetched(pages, items);
    }
    if (!page->has_more || page->next_cursor.empty()) {
      break;
    }
    if (!requested.insert(digest(page->next_cursor)).second) {
      return Fail("cursor " + Quote(page->next_cursor) +
                  " repeated: the service is paging in a loop");
    }
    walk.Set("cursor", std::move(page->next_cursor));
  }
  return document.Write(first_item ? "[]}" : "]}");
}

}  // namespace corvane::client
