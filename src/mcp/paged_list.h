// The list tools within a budget: the records that fit, and a cursor the service issued to go
// on right after the last of them.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"
#include "client/client.h"
#include "mcp/arguments.h"
#include "mcp/tools.h"

namespace corvane::mcp {

/// Lists with `tool` and `args` (one page, or pages until the last with all=true) and returns
/// {"data":[...],"has_more":..,"next_cursor":..} compact, with the records projected to
/// args' fields, whose result fits `budget` bytes. When the records do not all fit, the page
/// that held the first one left out is asked for again from its own cursor with a limit of
/// those that fit, and its next_cursor handed on: no record is skipped or repeated. A first
/// record too large alone comes with its longest strings cut (kCutMark); `cut` receives the
/// names of its members that were. Each request carries `context`, whose observer hears of every
/// page taken whole. Fails with the client's error, or when a page will not fit.
Result<std::string> ListWithinBudget(const Tool& tool, const Arguments& args, client::Client& api,
                                     size_t budget, std::vector<std::string>& cut,
                                     const client::Context& context = {});

}  // namespace corvane::mcp
