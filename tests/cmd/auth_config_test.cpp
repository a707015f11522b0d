// The auth and config groups in the command tree: their place, names, descriptions and
// argument rules, the login help text, and the small pure helpers of login.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "cmd/auth.h"
#include "cmd/config.h"
#include "cmd/root.h"

namespace corvane::cmd {
namespace {

TEST(AuthConfigTreeTest, GroupsComeFirstWithTheirCommandsInOrder) {
  auto root = newRootCmd();
  ASSERT_GE(root->commands().size(), 3u);
  EXPECT_EQ(root->commands()[0]->Name(), "auth");
  EXPECT_EQ(root->commands()[1]->Name(), "config");

  struct Row {
    std::string path;
    std::string use;
    std::string short_desc;
    int max_args;  // -1: not checked (a group)
  };
  const Row rows[] = {
      {"auth", "auth", "Manage authentication and instances", -1},
      {"auth login", "login [instance]", "Store an API key for an instance", 1},
      {"auth status", "status", "Verify the current credentials and show the authenticated user",
       0},
      {"auth logout", "logout [instance]", "Remove a saved instance (defaults to the current one)",
       1},
      {"config", "config", "Manage saved instances", -1},
      {"config list", "list", "List saved instances", 0},
      {"config use", "use <instance>", "Set the current instance (no API key needed)", 1},
      {"config current", "current", "Print the current instance", 0},
  };
  std::vector<std::string> seen;
  for (const auto& group : {root->commands()[0].get(), root->commands()[1].get()}) {
    seen.push_back(group->CommandPath());
    for (const auto& child : group->commands()) {
      seen.push_back(child->CommandPath());
    }
  }
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(seen[i], "corvane " + row.path);
    cli::Command* command = root.get();
    size_t start = 0;
    while (start < row.path.size()) {
      size_t end = row.path.find(' ', start);
      command = command->FindChild(row.path.substr(start, end - start));
      ASSERT_NE(command, nullptr) << row.path;
      start = end == std::string::npos ? end : end + 1;
    }
    EXPECT_EQ(command->info().use, row.use);
    EXPECT_EQ(command->info().short_desc, row.short_desc);
    EXPECT_EQ(command->info().args.max, row.max_args) << row.path;
    EXPECT_EQ(command->Runnable(), row.max_args >= 0) << row.path;
    EXPECT_TRUE(command->Flags().All().empty()) << row.path;  // no flag of their own
    if (row.path != "auth login") {
      EXPECT_EQ(command->info().long_desc, "") << row.path;
    }
  }
}

TEST(AuthConfigTreeTest, LoginLongDescriptionNamesTheHomeDomain) {
  const std::string home = build::kHomeDomain;
  EXPECT_EQ(newAuthLoginCmd()->info().long_desc,
            "Store an API key for an instance.\n"
            "\n"
            "Defaults to app." +
                home +
                ". To target another instance, pass it as an\n"
                "argument or via --instance: a short name (dev), a host (dev." +
                home +
                "),\n"
                "or a local address (localhost:8080, always http).\n"
                "\n"
                "The API key is never read from a flag: pipe it via stdin, set CORVANE_API_KEY,\n"
                "or paste it when prompted. When prompting, the instance's personal-tokens page\n"
                "is opened in your browser so you can create a key.");
}

TEST(AuthLoginHelpersTest, TokenPageDropsEveryTrailingSlash) {
  const std::string page = "/personal-tokens?autoCreate=true&name=Corvane%20CLI";
  EXPECT_EQ(tokenPageAddress("http://localhost:8080"), "http://localhost:8080" + page);
  EXPECT_EQ(tokenPageAddress("https://dev.example///"), "https://dev.example" + page);
}

TEST(AuthLoginHelpersTest, InstanceInputFromArgumentFlagOrDefault) {
  auto root = newRootCmd();  // resets the global flags
  EXPECT_EQ(loginInstanceInput({}), "app." + std::string(build::kHomeDomain));
  flagInstance = "flagged";
  EXPECT_EQ(loginInstanceInput({}), "flagged");
  EXPECT_EQ(loginInstanceInput({"dev"}), "dev");
  EXPECT_EQ(loginInstanceInput({""}), "");  // an empty argument is still the argument
  flagInstance.clear();
}

TEST(EncodeInstanceListTest, EmptyListIsAnArrayAndTextsAreEscaped) {
  EXPECT_EQ(encodeInstanceList("", {}), R"({"current":"","instances":[]})");
  EXPECT_EQ(
      encodeInstanceList("a<b", {{"a<b", "http://x/?a&b", true}, {"c\"", "", false}}),
      R"({"current":"a\u003cb","instances":[{"name":"a\u003cb","base_url":"http://x/?a\u0026b",)"
      R"("current":true},{"name":"c\"","base_url":"","current":false}]})");
}

}  // namespace
}  // namespace corvane::cmd
