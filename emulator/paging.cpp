// List requests: reading the list query and making and reading the opaque cursors.
#include "emulator/paging.h"

#include <algorithm>
#include <charconv>

#include "emulator/text.h"

namespace corvane::emulator {

namespace {

// Turns the query parameters of a list request into a ListQuery and makes the cursor that leads to
// the next page. ParseListQuery starts from the defaults, has ApplyParam check the parameters one
// by one, and then lets DecodeCursor supply the start position. A cursor carries the sort and
// direction it was made with, so EncodeCursor and DecodeCursor must agree on the prefix, the five
// fields and their order. Bad input comes back as a 400 reply.
constexpr std::string_view kCursorPrefix = "cur_";

tl::unexpected<APIError> BadRequest(std::string message) {
  return Refuse(400, "bad_request", std::move(message));
}

// These names go into cursors and are compared on decoding, so changing one makes cursors already
// handed out fail.
std::string_view SortName(SortField sort) {
  return sort == SortField::kCreatedAt ? "created_at" : "updated_at";
}

std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    // Both digits of a pair must be used up: 76 gives the letter v, while 7g stops after the 7 and
    // is refused.
    auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (error != std::errc() || end != hex.data() + i + 2) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// Keeps empty parts, so a||b gives three, and a text without bars gives one. The views point into
// the text, which must outlive them.
std::vector<std::string_view> SplitBars(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|', start)) {
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A cursor is "cur_" and the hex form of "v1|<sort>|<asc or desc>|<stamp>|<seq>".
Reply<Position> DecodeCursor(std::string_view cursor, const ListQuery& query) {
  // Stays unset for a missing prefix or bad hex; parts is then empty, and the count check below
  // refuses it.
  std::optional<std::string> text;
  if (cursor.substr(0, kCursorPrefix.size()) == kCursorPrefix) {
    text = HexDecode(cursor.substr(kCursorPrefix.size()));
  }
  std::vector<std::string_view> parts;
  if (text) {
    parts = SplitBars(*text);
  }
  Position position;
  // The count is tested first because parts[0] and parts[4] can be read only once it holds.
  if (parts.size() != 5 || parts[0] != "v1" ||
      std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), position.seq).ec !=
          std::errc()) {
    return BadRequest("invalid cursor");
  }
  if (parts[1] != SortName(query.sort) || parts[2] != (query.descending ? "desc" : "asc")) {
    return BadRequest("cursor was made for another sort or direction");
  }
  // Copied, since the parts are views into the decoded text, which ends with this function.
  position.stamp = std::string(parts[3]);
  return position;
}

Reply<size_t> ParseLimit(const std::string& text, size_t max_limit) {
  size_t limit = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
  if (error != std::errc() || end != text.data() + text.size() || limit < 1 || limit > max_limit) {
    return BadRequest("limit must be a whole number from 1 to " + std::to_string(max_limit));
  }
  return limit;
}

// Applies one parameter to the query; the cursor is read last, once sort and direction are known.
Reply<void> ApplyParam(const Resource& resource, const std::string& name, const std::string& value,
                       size_t max_limit, ListQuery& query) {
  // On a resource that isn't sortable, sort and direction fall through to the filters and end as
  // unknown parameters.
  if (name == "limit") {
    auto limit = ParseLimit(value, max_limit);
    if (!limit) {
      return tl::unexpected(limit.error());
    }
    query.limit = *limit;
  } else if (name == "sort" && resource.sortable) {
    if (value != "created_at" && value != "updated_at") {
      return BadRequest("sort must be created_at or updated_at");
    }
    query.sort = value == "created_at" ? SortField::kCreatedAt : SortField::kUpdatedAt;
  } else if (name == "direction" && resource.sortable) {
    if (value != "asc" && value != "desc") {
      return BadRequest("direction must be asc or desc");
    }
    query.descending = value == "desc";
  } else if (std::find(resource.filters.begin(), resource.filters.end(), name) !=
             resource.filters.end()) {
    query.filters.emplace_back(name, value);
  } else if (name != "cursor") {
    return BadRequest("unknown query parameter \"" + name + "\" for " + std::string(resource.name));
  }
  return {};
}

}  // namespace

Reply<ListQuery> ParseListQuery(const Resource& resource, const QueryParams& params,
                                size_t max_limit) {
  ListQuery query;
  // With a max_limit below 20 the default page shrinks to it.
  query.limit = std::min(kDefaultLimit, max_limit);
  for (const auto& [name, value] : params) {
    // The multimap keeps repeated names, so without this test a later limit would silently replace
    // the earlier one and a filter would be added twice.
    if (params.count(name) > 1) {
      return BadRequest("query parameter \"" + name + "\" is repeated");
    }
    if (auto applied = ApplyParam(resource, name, value, max_limit, query); !applied) {
      return tl::unexpected(applied.error());
    }
  }
  // An empty cursor asks for the first page, as if none were given.
  if (auto cursor = params.find("cursor"); cursor != params.end() && !cursor->second.empty()) {
    // Decoding waits until the loop is done: the map yields names in sorted order, cursor before
    // direction and sort, so inside the loop the cursor would be compared with the defaults.
    auto after = DecodeCursor(cursor->second, query);
    if (!after) {
      return tl::unexpected(after.error());
    }
    query.after = std::move(*after);
  }
  return query;
}

// For the default order and a last record numbered 7, the text is v1|created_at|asc|, the stamp,
// then |7. The number tells records with equal stamps apart.
std::string EncodeCursor(const ListQuery& query, const Position& last) {
  std::string text = "v1|" + std::string(SortName(query.sort)) + "|" +
                     (query.descending ? "desc" : "asc") + "|" + last.stamp + "|" +
                     std::to_string(last.seq);
  return std::string(kCursorPrefix) + HexEncode(text);
}

}  // namespace corvane::emulator
