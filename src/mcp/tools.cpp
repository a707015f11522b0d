// The tool catalogue: one set of verbs per resource row, plus users_me and the two file tools.
#include "mcp/tools.h"

#include <algorithm>

#include "cmd/resource.h"
#include "json/json.h"
#include "mcp/output_schema.h"

namespace corvane::mcp {
namespace {

// Builds the MCP tools from the resource table and writes them out as JSON. Catalogue walks the
// table, RowTools turns each row into Tool values through one builder per verb, and Offered drops
// those that the user's choice excludes. ToolsListResult then writes the tools it is given, with
// AppendSchema deriving the input schema from the same params that FindParam searches. What a
// builder leaves out keeps its default: a parameter is an optional string, and a hint is false.
const std::vector<std::string> kSortFields = {"created_at", "updated_at"};
const std::vector<std::string> kDirections = {"asc", "desc"};

// The type stays a string, and as the parameter is also required, AppendSchema gives it a
// minLength of 1: an empty ID does not match the schema.
Param IDParam(const cmd::resource& row) {
  return {.name = "id", .description = "ID of the " + row.singular, .required = true};
}

// The schema asks only for an object and names none of its members, so the description has to say
// what belongs in it. With `what` as "the fields" and the singular "case" it reads "the fields of
// the case as a JSON object".
Param DataParam(const cmd::resource& row, std::string_view what) {
  return {.name = "data",
          .type = ParamType::kObject,
          .description = std::string(what) + " of the " + row.singular + " as a JSON object",
          .required = true};
}

// A list filter as a parameter; sort and direction get their fixed values.
Param FieldsParam() {
  return {.name = "fields",
          .type = ParamType::kStringList,
          .description = "return only these top-level members of each record (and id)"};
}

// The minimum replaces the default of 1, so the schema announces 1024 as the least value. Only the
// list and get tools carry this parameter.
Param BudgetParam() {
  return {.name = "max_bytes",
          .type = ParamType::kInteger,
          .description =
              "the most bytes the result may take; lowers the server's budget, "
              "never raises it",
          .minimum = kMinBudget};
}

// A filter becomes an optional string whatever values it takes, since only its name and usage are
// copied. The choices set for the two names matched here end up as an enum in the schema.
Param FilterParam(const cmd::filter& f) {
  Param param{.name = f.name, .description = f.usage};
  if (f.name == "sort") {
    param.choices = kSortFields;
  } else if (f.name == "direction") {
    param.choices = kDirections;
  }
  return param;
}

Tool ListTool(const cmd::resource& row) {
  Tool tool{.name = row.name + "_list",
            .resource = row.name,
            .kind = ToolKind::kList,
            .title = "List " + row.name,
            .description = "List " + row.name +
                           ": one page ({\"data\":[...],\"has_more\":..,\"next_cursor\":..}), "
                           "or every page with all=true.",
            .readOnly = true,
            .idempotent = true};
  tool.params = {
      {.name = "limit",
       .type = ParamType::kInteger,
       .description = "maximum number of items to return"},
      {.name = "cursor", .description = "pagination cursor from a previous next_cursor"},
      {.name = "all",
       .type = ParamType::kBoolean,
       .description = "fetch pages until the last or the budget; has_more and next_cursor "
                      "then say where to go on"},
      FieldsParam(),
      BudgetParam(),
  };
  // The filters follow the fixed parameters, so a row's filter must not reuse a name such as limit
  // or cursor: the schema would then hold that key twice, and FindParam would return only the
  // fixed one.
  for (const cmd::filter& f : row.filters) {
    tool.params.push_back(FilterParam(f));
  }
  return tool;
}

Tool GetTool(const cmd::resource& row) {
  return {.name = row.name + "_get",
          .resource = row.name,
          .kind = ToolKind::kGet,
          .title = "Get a " + row.singular,
          .description = "Get a single " + row.singular + " by ID.",
          .params = {IDParam(row), FieldsParam(), BudgetParam()},
          .readOnly = true,
          .idempotent = true};
}

// No hint is set, so all three stay false: a read-only choice drops the tool, and clients are told
// that a repeated call may have a further effect.
Tool CreateTool(const cmd::resource& row) {
  return {.name = row.name + "_create",
          .resource = row.name,
          .kind = ToolKind::kCreate,
          .title = "Create a " + row.singular,
          .description = "Create a " + row.singular + " from a JSON object; returns the new " +
                         row.singular + ".",
          .params = {DataParam(row, "the fields")}};
}

Tool UpdateTool(const cmd::resource& row) {
  return {.name = row.name + "_update",
          .resource = row.name,
          .kind = ToolKind::kUpdate,
          .title = "Update a " + row.singular,
          .description = "Update a " + row.singular +
                         ": the given members replace those of the record; returns the " +
                         row.singular + ".",
          .params = {IDParam(row), DataParam(row, "the members to change")},
          .idempotent = true};
}

Tool DeleteTool(const cmd::resource& row) {
  return {.name = row.name + "_delete",
          .resource = row.name,
          .kind = ToolKind::kDelete,
          .title = "Delete a " + row.singular,
          .description = "Delete a " + row.singular + " by ID.",
          .params = {IDParam(row)},
          .destructive = true,
          .idempotent = true};
}

// Without parameters the schema has empty properties and an empty required list, so {} is the only
// arguments object that matches it. The resource is "users", so that toolset brings the tool
// along.
Tool UsersMeTool() {
  return {.name = "users_me",
          .resource = "users",
          .kind = ToolKind::kMe,
          .title = "Show the authenticated user",
          .description = "Show the user who owns the API key in use.",
          .readOnly = true,
          .idempotent = true};
}

Tool UploadTool() {
  return {.name = "files_upload",
          .resource = "files",
          .kind = ToolKind::kUpload,
          .title = "Upload a file",
          .description =
              "Upload a local file (under a files root of the server), optionally "
              "attached to a Space or Case; returns the new file's record.",
          .params = {{.name = "path",
                      .description = "path of the local file; a relative path starts at the "
                                     "first files root",
                      .required = true},
                     {.name = "space_id", .description = "attach the file to a Space"},
                     {.name = "case_id", .description = "attach the file to a Case"}}};
}

Tool DownloadTool() {
  return {.name = "files_download",
          .resource = "files",
          .kind = ToolKind::kDownload,
          .title = "Download a file",
          .description =
              "Download a file's bytes into a local path (under a files root of the "
              "server), replacing what is there; returns {\"id\",\"path\",\"status\"}.",
          .params = {{.name = "id", .description = "ID of the file", .required = true},
                     {.name = "path",
                      .description = "where to write the bytes; a relative path starts at the "
                                     "first files root",
                      .required = true}},
          // It replaces a local file: never offered under --read-only, and not to be run
          // without the user's consent; the same call twice leaves the same file.
          .destructive = true,
          .idempotent = true};
}

// The tools of one resource row, before the user's choice is applied.
std::vector<Tool> RowTools(const cmd::resource& row) {
  std::vector<Tool> tools = {ListTool(row), GetTool(row)};
  // noCreate and noDelete count only for a writable row; a read-only one gets list and get
  // whatever they say. A writable row with noCreate set gets list, get, update and, unless
  // noDelete is set, delete.
  if (!row.readOnly) {
    if (!row.noCreate) {
      tools.push_back(CreateTool(row));
    }
    tools.push_back(UpdateTool(row));
    if (!row.noDelete) {
      tools.push_back(DeleteTool(row));
    }
  }
  if (row.name == "users") {
    tools.push_back(UsersMeTool());
  }
  // Added even when the row is read-only, as that flag governs only the record verbs above.
  // Whether the file tools stay is decided in Offered.
  if (row.name == "files") {
    tools.push_back(UploadTool());
    tools.push_back(DownloadTool());
  }
  return tools;
}

// A tool must pass all three tests. With the toolset "files" and no files root, files_list stays
// but files_upload and files_download go; with a root and readOnly set, those two still go, as
// neither is marked read-only.
bool Offered(const Tool& tool, const ToolChoice& choice) {
  if (choice.readOnly && !tool.readOnly) {
    return false;
  }
  if ((tool.kind == ToolKind::kUpload || tool.kind == ToolKind::kDownload) && !choice.filesRoot) {
    return false;
  }
  // An empty list means no restriction, so it is tested first: a search in it would find nothing
  // and drop every tool.
  return choice.toolsets.empty() || std::find(choice.toolsets.begin(), choice.toolsets.end(),
                                              tool.resource) != choice.toolsets.end();
}

// A ParamType added without a case here would be announced as a string, because the final return
// takes whatever leaves the switch.
const char* TypeName(ParamType type) {
  switch (type) {
    case ParamType::kInteger:
      return "integer";
    case ParamType::kBoolean:
      return "boolean";
    case ParamType::kObject:
      return "object";
    case ParamType::kStringList:
      return "array";
    case ParamType::kString:
      break;
  }
  return "string";
}

// The key is written without escaping, so it must be text that JSON takes as it stands, like the
// hint names passed below.
void AppendBool(std::string& out, std::string_view key, bool value) {
  out += '"';
  out += key;
  out += "\":";
  out += value ? "true" : "false";
}

// Each piece leaves the JSON open for the next, so their order matters. The parameter limit comes
// out as "limit":{"type":"integer","description":"...","minimum":1}.
void AppendSchema(std::string& out, const Tool& tool) {
  out += R"({"type":"object","properties":{)";
  for (size_t i = 0; i < tool.params.size(); ++i) {
    const Param& param = tool.params[i];
    if (i > 0) {
      out += ',';
    }
    json::EncodeString(out, param.name);
    out += R"(:{"type":")";
    out += TypeName(param.type);
    out += R"(","description":)";
    json::EncodeString(out, param.description);
    if (param.type == ParamType::kInteger) {
      out += R"(,"minimum":)" + std::to_string(param.minimum);
    }
    if (param.type == ParamType::kStringList) {
      out += R"(,"items":{"type":"string"})";
    }
    // An optional string gets no minLength: an empty cursor still matches the schema, an empty id
    // does not.
    if (param.type == ParamType::kString && param.required) {
      out += R"(,"minLength":1)";
    }
    if (!param.choices.empty()) {
      out += R"(,"enum":[)";
      for (size_t c = 0; c < param.choices.size(); ++c) {
        out += c > 0 ? "," : "";
        json::EncodeString(out, param.choices[c]);
      }
      out += ']';
    }
    out += '}';
  }
  out += R"(},"required":[)";
  // A flag instead of the index, because optional parameters are skipped: the index would put a
  // comma before the first required name whenever an optional one came ahead of it.
  bool first = true;
  for (const Param& param : tool.params) {
    if (param.required) {
      out += first ? "" : ",";
      json::EncodeString(out, param.name);
      first = false;
    }
  }
  out += R"(],"additionalProperties":false})";
}

}  // namespace

// The pointer leads into this tool's own params, so it is valid only while the tool lives and that
// vector is not changed.
const Param* Tool::FindParam(std::string_view wanted) const {
  for (const Param& param : params) {
    if (param.name == wanted) {
      return &param;
    }
  }
  return nullptr;
}

std::vector<std::string> ToolsetNames() {
  std::vector<std::string> names;
  for (const cmd::resource& row : cmd::resourceTable()) {
    names.push_back(row.name);
  }
  return names;
}

std::vector<Tool> Catalogue(const ToolChoice& choice) {
  std::vector<Tool> offered;
  for (const cmd::resource& row : cmd::resourceTable()) {
    // The vector from RowTools lives until this loop ends, so its tools can be moved out, but only
    // after Offered has read them.
    for (Tool& tool : RowTools(row)) {
      if (Offered(tool, choice)) {
        offered.push_back(std::move(tool));
      }
    }
  }
  return offered;
}

std::string ToolsListResult(const std::vector<Tool>& tools, const Revision& revision) {
  std::string out = R"({"tools":[)";
  for (size_t i = 0; i < tools.size(); ++i) {
    const Tool& tool = tools[i];
    out += i > 0 ? ",{" : "{";
    out += R"("name":)";
    json::EncodeString(out, tool.name);
    // Separate from the annotations, which repeat the title: a revision with annotations but not
    // structured still gets it there.
    if (revision.structured) {
      out += R"(,"title":)";
      json::EncodeString(out, tool.title);
    }
    out += R"(,"description":)";
    json::EncodeString(out, tool.description);
    out += R"(,"inputSchema":)";
    AppendSchema(out, tool);
    if (revision.structured) {
      out += R"(,"outputSchema":)";
      out += OutputSchema(tool);
    }
    if (revision.annotations) {
      out += R"(,"annotations":{"title":)";
      json::EncodeString(out, tool.title);
      out += ',';
      AppendBool(out, "readOnlyHint", tool.readOnly);
      out += ',';
      // Written even when false, because MCP clients take an absent destructiveHint as true.
      AppendBool(out, "destructiveHint", tool.destructive);
      out += ',';
      AppendBool(out, "idempotentHint", tool.idempotent);
      out += '}';
    }
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace corvane::mcp
