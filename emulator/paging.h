// List requests: reading the list query (limit, cursor, filters, sort) and the opaque cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "emulator/schema.h"

namespace corvane::emulator {

/// Query parameters as the HTTP server hands them over: decoded names to decoded values.
using QueryParams = std::multimap<std::string, std::string>;

/// The timestamp a list is ordered by.
enum class SortField { kCreatedAt, kUpdatedAt };

/// A place in a list order: the record's timestamp of the sort field, then its creation number,
/// which breaks ties.
struct Position {
  std::string stamp;
  uint64_t seq = 0;
  bool operator==(const Position&) const = default;
  // By hand, not a defaulted <=>: the C++ library of clang 14 (libc++) gives std::string none.
  bool operator<(const Position& other) const {
    return std::tie(stamp, seq) < std::tie(other.stamp, other.seq);
  }
};

/// What one list request asks for.
struct ListQuery {
  size_t limit = 20;
  SortField sort = SortField::kCreatedAt;
  bool descending = false;
  /// The page starts after this position (from the cursor); none for the first page.
  std::optional<Position> after;
  /// Field name and value that every listed record must match.
  std::vector<std::pair<std::string, std::string>> filters;
};

/// The number of records a page holds when the request gives no `limit`.
inline constexpr size_t kDefaultLimit = 20;

/// Reads the list query of `resource`: `limit` (1 to `max_limit`), `cursor`, the resource's
/// filters and, where the resource is sortable, `sort` (created_at, updated_at) and `direction`
/// (asc, desc). Fails with a 400 `bad_request` for an unknown, repeated or invalid parameter, or
/// a cursor that was not made for the same sort and direction.
Reply<ListQuery> ParseListQuery(const Resource& resource, const QueryParams& params,
                                size_t max_limit);

/// The cursor that continues the list of `query` after `last`.
std::string EncodeCursor(const ListQuery& query, const Position& last);

}  // namespace corvane::emulator
