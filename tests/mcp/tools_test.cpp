// The tool catalogue: which tools each choice offers, and the schemas and hints they carry.
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cmd/resource.h"

namespace corvane::mcp {
namespace {

// A set drops duplicates, which lets a caller find repeated names by comparing sizes.
std::set<std::string> Names(const std::vector<Tool>& tools) {
  std::set<std::string> names;
  for (const Tool& tool : tools) {
    names.insert(tool.name);
  }
  return names;
}

TEST(CatalogueTest, EveryVerbOfTheResourceTable) {
  // A files root is given so that the upload and download tools are included and the size check
  // below sees the larger catalogue.
  std::vector<Tool> tools = Catalogue({.filesRoot = true});
  std::set<std::string> names = Names(tools);
  EXPECT_EQ(names.size(), tools.size()) << "tool names are unique";
  for (const cmd::resource& row : cmd::resourceTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.contains(row.name + "_list"));
    EXPECT_TRUE(names.contains(row.name + "_get"));
    // Each check works both ways: a tool must exist when the row allows the verb and be absent
    // when it does not. A row with noCreate alone, for example, has no create tool but still has
    // update and delete.
    EXPECT_EQ(names.contains(row.name + "_create"), !row.readOnly && !row.noCreate);
    EXPECT_EQ(names.contains(row.name + "_update"), !row.readOnly);
    EXPECT_EQ(names.contains(row.name + "_delete"), !row.readOnly && !row.noDelete);
  }
  for (const char* extra : {"users_me", "files_upload", "files_download"}) {
    EXPECT_TRUE(names.contains(extra)) << extra;
  }
  // Some clients cap the tools of one server near 40.
  EXPECT_LE(tools.size(), 40u);
}

TEST(CatalogueTest, ChoicesLeaveToolsOut) {
  std::set<std::string> plain = Names(Catalogue({}));
  EXPECT_FALSE(plain.contains("files_upload"));
  EXPECT_FALSE(plain.contains("files_download"));
  EXPECT_TRUE(plain.contains("files_list"));

  // The files root is given here as well, so the missing file tools can only be due to read-only
  // mode.
  std::set<std::string> read_only = Names(Catalogue({.readOnly = true, .filesRoot = true}));
  for (const std::string& name : read_only) {
    // Tested by the form of the name, so a newly added tool that is neither a list nor a get fails
    // here until someone decides about it.
    EXPECT_TRUE(name.ends_with("_list") || name.ends_with("_get") || name == "users_me") << name;
  }
  // A download replaces a local file: read-only means nothing changes, there too.
  EXPECT_FALSE(read_only.contains("files_download"));
  EXPECT_FALSE(read_only.contains("files_upload"));
  EXPECT_TRUE(read_only.contains("files_get"));

  std::set<std::string> two = Names(Catalogue({.toolsets = {"cases", "users"}}));
  // The whole set is compared, so a tool leaking in from another toolset fails as well; users_me
  // comes with "users".
  EXPECT_EQ(two, (std::set<std::string>{"cases_list", "cases_get", "cases_create", "cases_update",
                                        "cases_delete", "users_list", "users_get", "users_me"}));
}

TEST(ToolsListResultTest, SchemasAndHints) {
  auto listed =
      nlohmann::json::parse(ToolsListResult(Catalogue({.filesRoot = true}), kRevisions[0]));
  // Keyed by name so that the checks below do not depend on the order in which tools are listed.
  std::map<std::string, nlohmann::json> tools;
  for (const auto& tool : listed["tools"]) {
    tools[tool["name"]] = tool;
    EXPECT_FALSE(tool["description"].get<std::string>().empty());
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    // Tells clients that arguments outside the schema are not accepted.
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false);
  }
  const auto& cases_list = tools["cases_list"];
  EXPECT_EQ(cases_list["inputSchema"]["properties"]["limit"]["type"], "integer");
  EXPECT_EQ(cases_list["inputSchema"]["properties"]["all"]["type"], "boolean");
  EXPECT_EQ(cases_list["inputSchema"]["properties"]["sort"]["enum"],
            nlohmann::json({"created_at", "updated_at"}));
  EXPECT_EQ(cases_list["inputSchema"]["properties"]["direction"]["enum"],
            nlohmann::json({"asc", "desc"}));
  // With nothing required the list is still present and empty, not left out.
  EXPECT_EQ(cases_list["inputSchema"]["required"], nlohmann::json::array());
  EXPECT_EQ(cases_list["annotations"]["readOnlyHint"], true);

  const auto& update = tools["notes_update"];
  // JSON arrays compare in order, so this fixes the order of the names too.
  EXPECT_EQ(update["inputSchema"]["required"], nlohmann::json({"id", "data"}));
  EXPECT_EQ(update["inputSchema"]["properties"]["data"]["type"], "object");
  EXPECT_EQ(update["annotations"]["readOnlyHint"], false);
  // Sending the same update twice leaves the same state as sending it once, while a repeated
  // create makes another record, hence false for spaces_create below.
  EXPECT_EQ(update["annotations"]["idempotentHint"], true);

  EXPECT_EQ(tools["spaces_delete"]["annotations"]["destructiveHint"], true);
  // A create only adds, so it is not read-only and yet not destructive.
  EXPECT_EQ(tools["spaces_create"]["annotations"]["destructiveHint"], false);
  EXPECT_EQ(tools["spaces_create"]["annotations"]["idempotentHint"], false);
  EXPECT_EQ(tools["files_upload"]["inputSchema"]["required"], nlohmann::json({"path"}));
  EXPECT_EQ(tools["files_download"]["inputSchema"]["required"], nlohmann::json({"id", "path"}));
  const auto& download = tools["files_download"]["annotations"];
  EXPECT_EQ(download["readOnlyHint"], false);
  EXPECT_EQ(download["destructiveHint"], true);  // it replaces the file at the path
  EXPECT_EQ(download["idempotentHint"], true);
}

TEST(ToolsListResultTest, EachRevisionGetsOnlyWhatItHas) {
  struct Case {
    std::string_view version;
    bool titled;  // a title and an outputSchema
    bool annotated;
  };
  // Annotations start with 2025-03-26, titles and output schemas with 2025-06-18, so the oldest
  // revision has none of them.
  const Case cases[] = {
      {"2026-07-28", true, true},  {"2025-11-25", true, true},   {"2025-06-18", true, true},
      {"2025-03-26", false, true}, {"2024-11-05", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const Revision* revision = FindRevision(c.version);
    ASSERT_NE(revision, nullptr);
    auto listed = nlohmann::json::parse(ToolsListResult(Catalogue({}), *revision));
    // Without this an empty list would pass, as the loop below would check nothing.
    ASSERT_FALSE(listed["tools"].empty());
    for (const auto& tool : listed["tools"]) {
      EXPECT_EQ(tool.contains("title"), c.titled) << tool["name"];
      EXPECT_EQ(tool.contains("outputSchema"), c.titled) << tool["name"];
      EXPECT_EQ(tool.contains("annotations"), c.annotated) << tool["name"];
    }
  }
}

TEST(ToolsListResultTest, OutputSchemasByKind) {
  auto listed =
      nlohmann::json::parse(ToolsListResult(Catalogue({.filesRoot = true}), kRevisions[0]));
  std::map<std::string, nlohmann::json> success;
  for (const auto& tool : listed["tools"]) {
    const auto& schema = tool["outputSchema"];
    EXPECT_EQ(schema["type"], "object") << tool["name"];
    // The schema allows two shapes: the success form first, then the failure form with its
    // required "error". Both lie under type "object", as structured content is an object either
    // way.
    ASSERT_EQ(schema["anyOf"].size(), 2u) << tool["name"];
    EXPECT_EQ(schema["anyOf"][1]["required"], nlohmann::json({"error"})) << tool["name"];
    // Only the success form is kept, since it is the part that differs between kinds of tool.
    success[tool["name"]] = schema["anyOf"][0];
  }
  EXPECT_EQ(success["cases_list"]["properties"]["data"]["type"], "array");
  EXPECT_EQ(success["cases_delete"]["required"], nlohmann::json({"id", "deleted"}));
  EXPECT_EQ(success["files_download"]["required"], nlohmann::json({"id", "path", "status"}));
  EXPECT_EQ(success["cases_get"]["type"], "object");
  // A get promises an object and no more, so no particular field of the record is required.
  EXPECT_FALSE(success["cases_get"].contains("required"));
}

}  // namespace
}  // namespace corvane::mcp
