// The rows of the resource table and the lookup by name.
#include "cmd/resource_table.h"

#include <cstdlib>

namespace corvane::cmd {
namespace {

// Supplies the fixed rows that newResourceCmd turns into command groups, and the filters those
// rows copy in. The table is built on the first resourceTable() call, after these constants must
// already be initialized, so no global initializer in another source file may call it. Later calls
// return the same vector.
const filter kSpaceID{"space_id", "filter by Space ID"};
const filter kParentCaseID{"parent_case_id", "filter by parent Case ID"};
const filter kAssigneeID{"assignee_id", "filter by assignee User ID"};
const filter kCaseID{"case_id", "filter by Case ID"};
const filter kThreadID{"thread_id", "filter by thread ID"};
const filter kSort{"sort", "sort field: created_at or updated_at", {"created_at", "updated_at"}};
const filter kDirection{"direction", "sort direction: asc or desc", {"asc", "desc"}};

}  // namespace

const std::vector<resource>& resourceTable() {
  static const std::vector<resource> table = {
      {.name = "spaces", .singular = "space"},
      {.name = "cases",
       .singular = "case",
       .filters = {kSpaceID, kParentCaseID, kAssigneeID, kSort, kDirection}},
      {.name = "notes",
       .singular = "note",
       .filters = {kSpaceID, kCaseID, kThreadID, kSort, kDirection}},
      {.name = "procedures", .singular = "procedure", .filters = {kSpaceID}},
      {.name = "agents", .singular = "agent", .noDelete = true},
      {.name = "files",
       .singular = "file",
       .noCreate = true,
       .filters = {kSpaceID, kCaseID, kSort, kDirection}},
      {.name = "users", .singular = "user", .readOnly = true},
  };
  return table;
}

const resource& resourceRow(std::string_view name) {
  // A linear scan over seven rows. The returned reference stays valid until static objects are
  // destroyed, since the table is const and never rebuilt.
  for (const resource& row : resourceTable()) {
    if (row.name == name) {
      return row;
    }
  }
  std::abort();  // only names of the fixed table are ever asked for
}

}  // namespace corvane::cmd
