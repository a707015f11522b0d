// The budget of a result: what a document costs once it is a tools/call result, the members
// of a record an agent asked for, and a record cut down to fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::mcp {

/// The default budget of a result in bytes: room for it in a typical agent's context.
inline constexpr size_t kDefaultBudget = size_t{64} << 10;

/// The bytes a result takes beyond its document's two copies (the frame of the result, the
/// notes on what was removed or cut, the members of a stateless result), kept free of records.
inline constexpr size_t kResultFrame = 1024;

/// The bytes `json` (compact) adds to a result: once as structuredContent, once escaped as
/// the text block.
size_t DocumentCost(std::string_view json);

/// The compact `record` with only the top-level members named in `fields` and "id"; the record
/// itself when `fields` is empty or it is not an object.
std::string Project(std::string_view record, const std::vector<std::string>& fields);

/// Where the records of a document are: the document itself, or the elements of its "data".
enum class Holds { kRecord, kPage };

/// Shortens the longest string values of the compact `json` until DocumentCost fits `budget`
/// less kResultFrame, each cut string ending in kCutMark. Returns the names of the members of
/// the records that were cut (none when it already fit). Fails when even the shortest strings
/// leave it too large.
Result<std::vector<std::string>> FitStrings(std::string& json, size_t budget, Holds holds);

/// The mark at the end of a string that was cut.
inline constexpr std::string_view kCutMark = "\u2026[cut]";

}  // namespace corvane::mcp
