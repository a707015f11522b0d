// The tools the MCP server offers: generated from the resource table, filtered by the user's
// choices, and described as the "tools/list" result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/era.h"

namespace corvane::mcp {

/// The JSON type of one argument.
enum class ParamType { kString, kInteger, kBoolean, kObject, kStringList };

/// One member of a tool's arguments object.
struct Param {
  std::string name;
  ParamType type = ParamType::kString;
  std::string description = {};
  bool required = false;
  std::vector<std::string> choices = {};  ///< the allowed values of a string, when fixed
  int64_t minimum = 1;                    ///< the least value of an integer
};

/// What a tool does when called.
enum class ToolKind { kList, kGet, kCreate, kUpdate, kDelete, kMe, kUpload, kDownload };

/// One tool: its name, the resource it works on, its input schema and its hints.
struct Tool {
  std::string name;  ///< "<resource>_<verb>"
  std::string resource;
  ToolKind kind = ToolKind::kGet;
  std::string title = {};
  std::string description = {};
  std::vector<Param> params = {};
  bool readOnly = false;
  bool destructive = false;
  bool idempotent = false;

  /// The parameter named `name`, or nullptr.
  const Param* FindParam(std::string_view name) const;
};

/// What the user chose to offer when starting the server.
/// The least per-call budget a caller may ask for, in bytes of a result.
inline constexpr int64_t kMinBudget = 1024;

struct ToolChoice {
  bool readOnly = false;                   ///< only tools marked read-only
  std::vector<std::string> toolsets = {};  ///< resource names; empty: every resource
  bool filesRoot = false;                  ///< at least one --files-root: the file tools exist
};

/// The names of the resources a toolset may name, in table order.
std::vector<std::string> ToolsetNames();

/// Every tool of the resource table that `choice` offers, in table order: list, get, create,
/// update, delete, then users_me, files_upload and files_download.
std::vector<Tool> Catalogue(const ToolChoice& choice);

/// The "tools/list" result for `tools` as `revision` has it: {"tools":[{name, title,
/// description, inputSchema, outputSchema, annotations}...]}, without the members the revision
/// lacks.
std::string ToolsListResult(const std::vector<Tool>& tools, const Revision& revision);

}  // namespace corvane::mcp
