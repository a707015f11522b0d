// The command tree that the resource table generates: groups, verbs, usage lines, argument
// rules and flags, and where the root puts the groups.
#include "cmd/resource.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/files.h"
#include "cmd/root.h"
#include "cmd/users.h"

namespace corvane::cmd {
namespace {

// Builds command trees in memory and compares what they report with literal expectations; no
// command is run. Most trees come from a table row through newResourceCmd, while files and users
// have builders of their own that add verbs. names() flattens the children of a group and
// flagRows() the flags of one verb, both keeping the order the tree gives them, so reordering
// verbs or flags fails a test just as a missing one does. The last test ties the root command to
// the same table.
std::vector<std::string> names(const cli::Command& group) {
  std::vector<std::string> result;
  for (const auto& child : group.commands()) {
    result.push_back(child->Name());
  }
  return result;
}

TEST(ResourceTableTest, EachRowYieldsItsVerbsInOrder) {
  using Verbs = std::vector<std::string>;
  // The unique_ptr makes a row move-only, so the rows are built in place and the loop below takes
  // them by reference.
  struct Group {
    std::unique_ptr<cli::Command> command;
    Verbs verbs;
  };
  // The rows differ where a group leaves the common five verbs: agents has no delete, files has no
  // create but ends with upload and download, and users adds me after the two reading verbs.
  const Group groups[] = {
      {newResourceCmd(resourceRow("spaces")), {"list", "get", "create", "update", "delete"}},
      {newResourceCmd(resourceRow("cases")), {"list", "get", "create", "update", "delete"}},
      {newResourceCmd(resourceRow("notes")), {"list", "get", "create", "update", "delete"}},
      {newResourceCmd(resourceRow("procedures")), {"list", "get", "create", "update", "delete"}},
      {newResourceCmd(resourceRow("agents")), {"list", "get", "create", "update"}},
      {newFilesCmd(), {"list", "get", "update", "delete", "upload", "download"}},
      {newUsersCmd(), {"list", "get", "me"}},
  };
  for (const Group& group : groups) {
    EXPECT_EQ(names(*group.command), group.verbs) << group.command->Name();
    EXPECT_EQ(group.command->info().short_desc, "Manage " + group.command->Name());
    // A group carries no action of its own; only its verbs can run.
    EXPECT_FALSE(group.command->Runnable());
  }
}

TEST(ResourceTableTest, ReadOnlyStopsAfterGetWhateverTheOtherSwitchesSay) {
  // Only readOnly is set here, and that alone removes create, update and delete.
  resource row{.name = "things", .singular = "thing", .readOnly = true};
  EXPECT_EQ(names(*newResourceCmd(row)), (std::vector<std::string>{"list", "get"}));
  // With readOnly off, the two switches take away one verb each: five verbs less create and delete
  // leave list, get and update.
  row.readOnly = false;
  row.noCreate = true;
  row.noDelete = true;
  EXPECT_EQ(names(*newResourceCmd(row)), (std::vector<std::string>{"list", "get", "update"}));
}

TEST(ResourceTableTest, VerbsCarryTheirUsageDescriptionAndArgumentRule) {
  // The plural of the row appears in the description of list, the singular in the descriptions of
  // the other verbs, so this row checks both words.
  auto cases = newResourceCmd(resourceRow("cases"));
  struct Expected {
    std::string use;
    std::string short_desc;
    int max_args;
  };
  // The limit follows the usage line: one argument where it shows <id>, none elsewhere. For create
  // the content comes from a JSON body and not from an argument.
  const Expected expected[] = {
      {"list", "List cases", 0},
      {"get <id>", "Get a single case by ID", 1},
      {"create", "Create a case from a JSON body", 0},
      {"update <id>", "Update a case from a JSON body", 1},
      {"delete <id>", "Delete a case by ID", 1},
  };
  // Stops the test on a size mismatch, because the loop indexes the children by the position in
  // the expected table.
  ASSERT_EQ(cases->commands().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const cli::Command& verb = *cases->commands()[i];
    EXPECT_EQ(verb.info().use, expected[i].use);
    EXPECT_EQ(verb.info().short_desc, expected[i].short_desc);
    EXPECT_EQ(verb.info().args.max, expected[i].max_args) << expected[i].use;
    EXPECT_TRUE(verb.Runnable());
  }
  auto files = newFilesCmd();
  EXPECT_EQ(files->FindChild("upload")->info().use, "upload <path>");
  EXPECT_EQ(files->FindChild("upload")->info().short_desc,
            "Upload a file (optionally attached to a Space or Case)");
  EXPECT_EQ(files->FindChild("download")->info().use, "download <id>");
  EXPECT_EQ(files->FindChild("download")->info().short_desc,
            "Download a file's bytes (to stdout, or --out)");
  auto users = newUsersCmd();
  EXPECT_EQ(users->FindChild("me")->info().short_desc, "Show the authenticated user");
  EXPECT_EQ(users->FindChild("me")->info().args.max, 0);
}

// "name|shorthand|type|usage" for each flag of `command`, in the order they were added.
std::vector<std::string> flagRows(cli::Command& command) {
  std::vector<std::string> rows;
  for (cli::Flag* flag : command.Flags().All()) {
    // Whatever is neither string nor bool is labelled int64, so a further flag type needs its own
    // branch here to be told apart.
    const char* type = flag->type() == cli::FlagType::kString ? "string"
                       : flag->type() == cli::FlagType::kBool ? "bool"
                                                              : "int64";
    // A flag without a shorthand reports a zero character, which becomes an empty second field:
    // "limit||int64|..." against "file|f|string|...".
    rows.push_back(flag->name() + "|" +
                   (flag->shorthand() ? std::string(1, flag->shorthand()) : "") + "|" + type + "|" +
                   flag->usage());
  }
  return rows;
}

TEST(ResourceTableTest, FlagsOfEachVerb) {
  auto notes = newResourceCmd(resourceRow("notes"));
  // The first three flags are the paging flags of a list verb; the filters of the row follow them.
  EXPECT_EQ(flagRows(*notes->FindChild("list")),
            (std::vector<std::string>{
                "limit||int64|maximum number of items to return",
                "cursor||string|pagination cursor from a previous next_cursor",
                "all||bool|fetch all pages and aggregate into a single list",
                "space_id||string|filter by Space ID",
                "case_id||string|filter by Case ID",
                "thread_id||string|filter by thread ID",
                "sort||string|sort field: created_at or updated_at",
                "direction||string|sort direction: asc or desc",
            }));
  auto cases = newResourceCmd(resourceRow("cases"));
  std::vector<std::string> case_filters = flagRows(*cases->FindChild("list"));
  // Skips limit, cursor and all, which the notes list above already pins, and compares only the
  // filters. A further paging flag would shift this offset.
  EXPECT_EQ(std::vector<std::string>(case_filters.begin() + 3, case_filters.end()),
            (std::vector<std::string>{
                "space_id||string|filter by Space ID",
                "parent_case_id||string|filter by parent Case ID",
                "assignee_id||string|filter by assignee User ID",
                "sort||string|sort field: created_at or updated_at",
                "direction||string|sort direction: asc or desc",
            }));
  // Both verbs that send a body share these two flags, so one expectation serves create and
  // update.
  const std::vector<std::string> body_flags = {
      "file|f|string|path to a JSON body file, or - for stdin",
      "data|d|string|inline JSON body",
  };
  EXPECT_EQ(flagRows(*cases->FindChild("create")), body_flags);
  EXPECT_EQ(flagRows(*cases->FindChild("update")), body_flags);
  EXPECT_TRUE(flagRows(*cases->FindChild("get")).empty());
  EXPECT_TRUE(flagRows(*cases->FindChild("delete")).empty());

  auto files = newFilesCmd();
  // The upload flags are spelled with a hyphen, unlike the space_id and case_id filters of the
  // list verbs.
  EXPECT_EQ(flagRows(*files->FindChild("upload")),
            (std::vector<std::string>{"space-id||string|attach the file to a Space",
                                      "case-id||string|attach the file to a Case"}));
  EXPECT_EQ(flagRows(*files->FindChild("download")),
            (std::vector<std::string>{"out||string|write to this path instead of stdout"}));
  // The spaces row has no filters, which leaves just the three paging flags.
  EXPECT_EQ(flagRows(*newResourceCmd(resourceRow("spaces"))->FindChild("list")).size(), 3U);
}

TEST(ResourceTableTest, RootAddsTheDataGroupsInTableOrderBeforeVersion) {
  auto root = newRootCmd();
  std::vector<std::string> data_groups;
  // The outer loop walks the children of the root and the table only filters them, so the result
  // keeps the order of the root. With the loops swapped it would show the order of the table
  // whatever the root did.
  for (const std::string& name : names(*root)) {
    for (const resource& row : resourceTable()) {
      if (row.name == name) {
        data_groups.push_back(name);
      }
    }
  }
  EXPECT_EQ(data_groups, (std::vector<std::string>{"spaces", "cases", "notes", "procedures",
                                                   "agents", "files", "users"}));
  EXPECT_EQ(names(*root).back(), "version");
  // Counting me, this shows that the root holds the users group with its extra verb.
  EXPECT_EQ(root->FindChild("users")->commands().size(), 3U);
}

}  // namespace
}  // namespace corvane::cmd
