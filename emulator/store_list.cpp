// Listing records: one page of a collection in the asked order, after the cursor's position.
#include <mutex>

#include "emulator/store.h"

namespace corvane::emulator {

namespace {

// A record must pass each filter in the query, and one that has no key of that name fails just as
// one with another value does. With no filters every record matches.
bool Matches(const Record& record, const ListQuery& query) {
  for (const auto& [name, value] : query.filters) {
    auto found = record.keys.find(name);
    if (found == record.keys.end() || found->second != value) {
      return false;
    }
  }
  return true;
}

// The cursor has to be built from the same field that chose the index in List, or the next page
// would resume at an unrelated place.
Position PositionOf(const Record& record, SortField sort) {
  return {sort == SortField::kCreatedAt ? record.created_at : record.updated_at, record.seq};
}

}  // namespace

std::string Store::List(const Resource& resource, const ListQuery& query) const {
  std::shared_lock lock(mutex_);
  // These pointers lead into the collection, so they hold only while the shared lock does, which
  // is until the body is built.
  std::vector<const Record*> page;
  bool has_more = false;
  // Takes matching records until the page is full; one more match means another page follows.
  auto take = [&](const Record* record) {
    if (!Matches(*record, query)) {
      return true;
    }
    // This test comes after the filters, so a record that does not match cannot set has_more. With
    // limit 2 and three matches, the third is not added but ends the walk.
    if (page.size() == query.limit) {
      has_more = true;
      return false;
    }
    page.push_back(record);
    return true;
  };
  if (const Collection* collection = FindCollection(resource)) {
    const auto& order =
        query.sort == SortField::kCreatedAt ? collection->by_created : collection->by_updated;
    if (!query.descending) {
      // upper_bound starts just past the cursor. The cursor is a position, not an iterator, so it
      // still works when its record has been deleted since.
      auto it = query.after ? order.upper_bound(*query.after) : order.begin();
      while (it != order.end() && take(it->second)) {
        ++it;
      }
    } else {
      // The loop reads the element before `it`, so the cursor's own record is left out: with
      // positions 1 to 5 and a cursor at 3, it takes 2 and then 1.
      auto it = query.after ? order.lower_bound(*query.after) : order.end();
      while (it != order.begin() && take(std::prev(it)->second)) {
        --it;
      }
    }
  }

  // Only an estimate for reserve; a wrong one costs a reallocation, not a wrong body.
  size_t size = 64;
  for (const Record* record : page) {
    size += record->json.size() + 1;
  }
  if (resource.name == "files") {
    size += page.size() * 256;  // the download URLs
  }
  std::string body;
  body.reserve(size);
  body += "{\"data\":[";
  for (size_t i = 0; i < page.size(); ++i) {
    if (i > 0) {
      body += ',';
    }
    AppendRenderedLocked(resource, *page[i], body);
  }
  body += "],\"has_more\":";
  body += has_more ? "true" : "false";
  body += ",\"next_cursor\":";
  // The cursor names the last record on the page, not the extra match, so the next page begins
  // with that match.
  body += has_more ? Dump(EncodeCursor(query, PositionOf(*page.back(), query.sort))) : "null";
  body += '}';
  return body;
}

}  // namespace corvane::emulator
