// The emulator serves the resources the command tree and corvane-mcp are generated from: the
// same names, list filters and verbs in both tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cmd/resource_table.h"
#include "emulator/schema.h"

namespace corvane {
namespace {

// The list flags of a command row that name fields; sort and direction stand for `sortable`.
std::vector<std::string> fieldFilters(const cmd::resource& row) {
  std::vector<std::string> names;
  for (const cmd::filter& f : row.filters) {
    if (f.name != "sort" && f.name != "direction") {
      names.push_back(f.name);
    }
  }
  return names;
}

bool hasFilter(const cmd::resource& row, const std::string& name) {
  for (const cmd::filter& f : row.filters) {
    if (f.name == name) {
      return true;
    }
  }
  return false;
}

TEST(ResourceTableTest, TheEmulatorServesTheSameResourcesInTheSameOrder) {
  std::vector<std::string> commands;
  for (const cmd::resource& row : cmd::resourceTable()) {
    commands.push_back(row.name);
  }
  std::vector<std::string> served;
  for (const emulator::Resource& resource : emulator::Resources()) {
    served.emplace_back(resource.name);
  }
  EXPECT_EQ(commands, served);
}

TEST(ResourceTableTest, EveryRowHasTheEmulatorsFiltersAndVerbs) {
  for (const cmd::resource& row : cmd::resourceTable()) {
    SCOPED_TRACE(row.name);
    const emulator::Resource* served = emulator::FindResource(row.name);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(row.singular, served->singular);

    std::vector<std::string> filters(served->filters.begin(), served->filters.end());
    EXPECT_EQ(fieldFilters(row), filters);
    EXPECT_EQ(hasFilter(row, "sort"), served->sortable);
    EXPECT_EQ(hasFilter(row, "direction"), served->sortable);

    // Files are created by upload (multipart), which the files group adds of its own.
    bool jsonCreate = !row.readOnly && !row.noCreate;
    EXPECT_EQ(jsonCreate, served->creatable);
    EXPECT_EQ(!row.readOnly, served->updatable);
    EXPECT_EQ(!row.readOnly && !row.noDelete, served->deletable);
  }
}

}  // namespace
}  // namespace corvane
