// Running one tool: the client call behind it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "client/client.h"
#include "mcp/arguments.h"
#include "mcp/files_root.h"
#include "mcp/tools.h"

namespace corvane::mcp {

/// The budget of one call, and the members a list tool had to cut to keep to it.
struct Budgeted {
  size_t bytes;
  std::vector<std::string> cut = {};
};

/// Runs `tool` with `args` through `api`: the service's reply body (for delete
/// {"id":..,"deleted":true}; for files_download {"id","path","status":"downloaded"}; for a list the
/// page within the budget, see ListWithinBudget; for a get only the fields asked for). Fails with
/// the client's error (an APIError for a reply outside 200-299, and for a 2xx reply that is not
/// JSON), or with the files root's refusal of a path. Every request carries `context`: a
/// cancellation stops the call, and a download stopped so leaves its target as it was.
Result<std::string> RunTool(const Tool& tool, const Arguments& args, client::Client& api,
                            const FilesRoots& roots, Budgeted& budget,
                            const client::Context& context = {});

}  // namespace corvane::mcp
