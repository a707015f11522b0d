// The root command: its description, global flags, subcommands, and flag values.
#include "cmd/root.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "cli/execute.h"
#include "cli/help.h"

namespace corvane::cmd {
namespace {

// Checks the root command both as a built tree and by running it through cli::Execute with output
// captured in StringWriter objects. The global flags write into the namespace-level variables
// flagInstance, flagBaseURL and flagOutput, which outlive a tree, so newRootCmd has to put the
// defaults back whenever it builds one. Each test therefore starts by building its own root.
TEST(NewRootCmdTest, GlobalFlagsInOrderWithDefaultsAndUsage) {
  auto root = newRootCmd();
  EXPECT_EQ(root->Name(), "corvane");
  EXPECT_EQ(root->info().short_desc, "Corvane CLI — manage spaces, cases, notes, files and more");
  std::vector<cli::Flag*> flags = root->PersistentFlags().All();
  ASSERT_EQ(flags.size(), 3U);
  EXPECT_EQ(flags[0]->name(), "instance");
  EXPECT_EQ(flags[0]->shorthand(), 'i');
  EXPECT_EQ(flags[0]->usage(), "instance to use (defaults to the current instance)");
  EXPECT_EQ(flags[1]->name(), "base-url");
  EXPECT_EQ(flags[1]->shorthand(), '\0');
  EXPECT_EQ(flags[1]->usage(), "override the API base URL");
  EXPECT_EQ(flags[2]->name(), "output");
  EXPECT_EQ(flags[2]->shorthand(), 'o');
  EXPECT_EQ(flags[2]->usage(), "output format: json");
  // Building the tree is enough to set the variables; nothing has been parsed yet.
  EXPECT_EQ(flagInstance, "");
  EXPECT_EQ(flagBaseURL, "");
  EXPECT_EQ(flagOutput, "json");
  // The global flags are persistent and so not listed here, and the -h of the help text is not
  // present on a fresh tree either.
  EXPECT_TRUE(root->Flags().All().empty());
  EXPECT_FALSE(root->Runnable());
}

TEST(NewRootCmdTest, VersionIsTheLastCommandAndTakesNoArguments) {
  auto root = newRootCmd();
  ASSERT_FALSE(root->commands().empty());
  const cli::Command& version = *root->commands().back();
  EXPECT_EQ(version.Name(), "version");
  EXPECT_EQ(version.info().short_desc, "Print the CLI version");
  EXPECT_EQ(version.info().args.max, 0);
}

TEST(NewRootCmdTest, GlobalFlagsReachTheirVariablesFromAnyLevel) {
  auto root = newRootCmd();
  StringWriter out;
  StringWriter err;
  // The flags stand after the subcommand, in both the separate and the "=" form. Parsing stores
  // "yaml" as given, although the usage text names only json.
  ASSERT_TRUE(cli::Execute(
      *root, {"version", "-i", "dev", "--base-url=http://x", "-o", "yaml", "--help"}, out, err));
  EXPECT_EQ(flagInstance, "dev");
  EXPECT_EQ(flagBaseURL, "http://x");
  EXPECT_EQ(flagOutput, "yaml");
  // A new tree starts from the defaults again.
  root = newRootCmd();
  EXPECT_EQ(flagInstance, "");
  EXPECT_EQ(flagOutput, "json");
}

TEST(NewRootCmdTest, HelpStartsWithTheLongDescription) {
  auto root = newRootCmd();
  StringWriter out;
  StringWriter err;
  // Without arguments the root, which is not runnable, prints its help and still counts as a
  // success.
  ASSERT_TRUE(cli::Execute(*root, {}, out, err));
  // A search from the end limited to position 0 can match only at the start, so this is a prefix
  // test. The list of commands that follows is left open.
  EXPECT_EQ(out.text().rfind(
                "corvane is an agent-first command line interface for the Corvane REST API.\n"
                "Output is JSON by default; errors are a JSON envelope on stderr with stable exit "
                "codes.\n\nUsage:\n  corvane [command]\n\nAvailable Commands:\n",
                0),
            0U)
      << out.text();
  // Help sorts the flags by name, unlike the order in which they were added, and shows a default
  // only for output, whose default is not empty.
  EXPECT_NE(out.text().find("\nFlags:\n"
                            "      --base-url string   override the API base URL\n"
                            "  -h, --help              help for corvane\n"
                            "  -i, --instance string   instance to use (defaults to the current "
                            "instance)\n"
                            "  -o, --output string     output format: json (default \"json\")\n"
                            "\nUse \"corvane [command] --help\" for more information about a "
                            "command.\n"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace corvane::cmd
