// Running one tool: the client call behind it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "client/client.h"
#include "mcp/arguments.h"
#include "mcp/files_root.h"
#include "mcp/tools.h"

namespace corvane::mcp {

/// Runs `tool` with `args` through `api`: the service's reply body (for delete with an empty
/// reply {"id":..,"deleted":true}; for files_download {"id","path","status":"downloaded"}).
/// Fails with the client's error (an APIError for a reply outside 200-299, and for a 2xx reply
/// that is not JSON), or with the files root's refusal of a path.
Result<std::string> RunTool(const Tool& tool, const Arguments& args, client::Client& api,
                            const FilesRoots& roots);

}  // namespace corvane::mcp
