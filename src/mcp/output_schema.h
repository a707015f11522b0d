// What each tool's structuredContent holds, as the outputSchema of its tools/list entry.
#pragma once

#include <string>

#include "mcp/tools.h"

namespace corvane::mcp {

/// The outputSchema of `tool`: a JSON Schema of type object that every structuredContent of
/// the tool conforms to, its success shape (a page, a record, the delete confirmation or the
/// download result) or the failure document.
std::string OutputSchema(const Tool& tool);

}  // namespace corvane::mcp
