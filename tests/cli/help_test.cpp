// Help layout: description, usage, command list, flag tables and the closing pointer.
#include "cli/help.h"

#include <string>

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace corvane::cli {
namespace {

using HelpTest = SampleTree;

// The flags that subcommands inherit from the root, as they appear at the end of each subcommand's
// help. Descriptions start three spaces after the longest entry, here "--base-url string" and
// "--instance string", and a flag without a shorthand is indented to keep the long names in line.
constexpr const char* kGlobalFlags =
    "Global Flags:\n"
    "      --base-url string   override the base URL\n"
    "  -d, --debug             print debugging notes\n"
    "  -i, --instance string   instance to use\n"
    "  -o, --output string     output format (default \"json\")\n";

// The root inherits nothing, so all its flags stand under "Flags:" and there is no global section.
// The two-line long description opens the text, while commands in the list show their short one.
// Both lists are sorted by name, and the hidden secret command is missing.
TEST_F(HelpTest, RootHelp) {
  ASSERT_TRUE(Run({"--help"}));
  EXPECT_EQ(out_.text(),
            "App is a sample program.\n"
            "It has two lines.\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  auth        Manage authentication\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  help        Help about any command\n"
            "  spaces      Manage spaces\n"
            "  tail        Take up to two words\n"
            "  version     Print the version\n"
            "\n"
            "Flags:\n"
            "      --base-url string   override the base URL\n"
            "  -d, --debug             print debugging notes\n"
            "  -h, --help              help for app\n"
            "  -i, --instance string   instance to use\n"
            "  -o, --output string     output format (default \"json\")\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// Own and inherited flags form two tables, each with its own column width: "-h, --help" is
// followed by just three spaces although the global table is wider. The closing pointer names the
// group's full path.
TEST_F(HelpTest, GroupHelpListsSubcommandsAndInheritedFlags) {
  ASSERT_TRUE(Run({"auth"}));
  EXPECT_EQ(out_.text(), std::string("Manage authentication\n"
                                     "\n"
                                     "Usage:\n"
                                     "  app auth [command]\n"
                                     "\n"
                                     "Available Commands:\n"
                                     "  login       Log in\n"
                                     "  status      Show status\n"
                                     "\n"
                                     "Flags:\n"
                                     "  -h, --help   help for auth\n"
                                     "\n") +
                             kGlobalFlags +
                             "\n"
                             "Use \"app auth [command] --help\" for more information about a "
                             "command.\n");
}

// A leaf has no command list and no closing pointer, so the text ends with the global flags.
TEST_F(HelpTest, LeafHelpShowsUsageLineTypesAndDefaults) {
  // Added before Run, because the help text is built from the flags the command has at that
  // moment. Int64 flags are shown with the type "int", booleans with none. The defaults 25 and
  // true are printed; limit shows none because its default counts as zero.
  Find("list").Flags().Int64("page", '\0', 25, "page size");
  Find("list").Flags().Bool("fresh", '\0', true, "skip the cache");
  ASSERT_TRUE(Run({"spaces", "list", "-h"}));
  EXPECT_EQ(out_.text(), std::string("List spaces\n"
                                     "\n"
                                     "Usage:\n"
                                     "  app spaces list [flags]\n"
                                     "\n"
                                     "Flags:\n"
                                     "  -a, --all               fetch all pages\n"
                                     "      --fresh             skip the cache (default true)\n"
                                     "  -h, --help              help for list\n"
                                     "      --limit int         maximum number of items\n"
                                     "      --page int          page size (default 25)\n"
                                     "      --space_id string   filter by Space ID\n"
                                     "\n") +
                             kGlobalFlags);
}

// The usage line is the parent's path, the command's use text with its placeholder, then [flags].
TEST_F(HelpTest, UsageLineKeepsTheArgumentPlaceholder) {
  ASSERT_TRUE(Run({"help", "spaces", "get"}));
  EXPECT_NE(out_.text().find("Usage:\n  app spaces get <id> [flags]\n"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this checks how the text begins
  // without searching the rest.
  EXPECT_EQ(out_.text().rfind("Get a single space by ID\n\n", 0), 0U);
}

// The name column is normally 11 wide plus a space, so "auth" is followed by 8 spaces. This name
// has 16 characters and widens the column to 16: it gets one space after it, and "auth" then gets
// 13.
TEST_F(HelpTest, LongNamesWidenTheCommandColumn) {
  root_->AddCommand(Command::New({.use = "a-very-long-name",
                                  .short_desc = "Long",
                                  .run = [](Command&, const Args&) { return Result<void>(); }}));
  ASSERT_TRUE(Run({}));
  EXPECT_NE(out_.text().find("  a-very-long-name Long\n  auth             Manage"),
            std::string::npos)
      << out_.text();
}

// Help is the description, a blank line and the usage text. Checking this as a sum keeps the two
// functions from drifting apart.
TEST_F(HelpTest, UsageTextIsHelpWithoutDescription) {
  ASSERT_TRUE(Run({"version", "--help"}));
  EXPECT_EQ(out_.text(), "Print the version\n\n" + UsageText(Find("version")));
}

}  // namespace
}  // namespace corvane::cli
