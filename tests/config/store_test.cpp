// The instance store: directory location, exact file bytes, permissions, tolerant reading,
// listing, deletion, atomic replacement and the refusal of names that leave the directory.
#include "config/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/config_env.h"
#include "platform/file.h"
#include "support/process_limits.h"

namespace corvane::config {
namespace {

using test::ScopedEnv;
using test::WriteTestFile;

// Drives the instance store on real files in a temporary configuration directory. Each instance
// has its own JSON file, and config.json names the current one. Tests write through SaveInstance
// and SetCurrentInstance or plant files by hand, then check the raw bytes with contentOf or the
// parsed values with LoadInstance and CurrentInstance. On a read error contentOf records a test
// failure and returns "", so the calling test carries on.
std::string contentOf(const std::string& path) {
  Result<std::string> content = platform::ReadFile(path);
  EXPECT_TRUE(content) << content.error().message();
  return content.value_or("");
}

TEST(DirTest, FollowsEnvironmentAndCleans) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;
  };
  // In the second row the doubled slash collapses, "." drops out and "a/.." cancels, leaving
  // /x/cfg before corvane is appended. HOME is unset there because an absolute XDG_CONFIG_HOME is
  // enough by itself.
  const Case cases[] = {
      {"/x/cfg/", "/h", "/x/cfg/corvane"},
      {"/x//cfg/./a/..", std::nullopt, "/x/cfg/corvane"},
      // A relative value is ignored, as the XDG rules say, even one that looks like a home.
      {"rel/cfg", "/h", "/h/.config/corvane"},
      {"~/.config", "/h", "/h/.config/corvane"},
      {"", "/h", "/h/.config/corvane"},
      {std::nullopt, "/h//", "/h/.config/corvane"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    Result<std::string> dir = Dir();
    ASSERT_TRUE(dir) << dir.error().message();
    EXPECT_EQ(*dir, c.want);
  }
  // An unset HOME and an empty one give the same error, and the empty XDG_CONFIG_HOME counts as
  // not given.
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", "");
    ScopedEnv unset("HOME", home);
    Result<std::string> dir = Dir();
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message(), "$HOME is not defined");
  }
}

TEST_F(ConfigEnvTest, WithoutHomeEveryOperationButCurrentInstanceFails) {
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  const std::string kMessage = "$HOME is not defined";
  EXPECT_EQ(SaveInstance("dev", "k", "u").error().message(), kMessage);
  EXPECT_EQ(SetCurrentInstance("dev").error().message(), kMessage);
  EXPECT_EQ(ListInstances().error().message(), kMessage);
  EXPECT_EQ(DeleteInstance("dev").error().message(), kMessage);
  // LoadInstance returns its error beside the instance instead of a Result, so it can hand back
  // whatever fields it did read.
  LoadedInstance loaded = LoadInstance("dev");
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->message(), kMessage);
  // CurrentInstance has no way to report an error, so a failure looks the same as having no
  // current instance.
  EXPECT_EQ(CurrentInstance(), "");
}

TEST_F(ConfigEnvTest, FreshSystemReadsNothingAndCreatesNothing) {
  // A missing directory is an empty list, not an error, unlike loading one missing instance below.
  Result<std::vector<std::string>> names = ListInstances();
  ASSERT_TRUE(names) << names.error().message();
  EXPECT_TRUE(names->empty());
  EXPECT_EQ(CurrentInstance(), "");
  LoadedInstance loaded = LoadInstance("dev");
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->message(), "open " + file("dev.json") + ": no such file or directory");
  EXPECT_EQ(loaded.instance.APIKey, "");
  EXPECT_EQ(loaded.instance.BaseURL, "");
  // Checks the parent of the configuration directory too, since reading must not create any part
  // of the path.
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("xdg")));
}

TEST_F(ConfigEnvTest, SaveWritesExactBytesWithPrivatePermissions) {
  // Under this mask, files and directories created with the usual 0666 and 0777 would end up 0644
  // and 0755. The 0600 and 0700 below therefore have to come from the store, whatever mask the
  // test runner has.
  test::ScopedUmask mask(022);
  ASSERT_TRUE(SaveInstance("dev", "k&<>\"\\\x01\xe2\x80\xa8", "https://dev.example"));
  EXPECT_EQ(contentOf(file("dev.json")),
            "{\n"
            "  \"api_key\": \"k\\u0026\\u003c\\u003e\\\"\\\\\\u0001\\u2028\",\n"
            "  \"base_url\": \"https://dev.example\"\n"
            "}\n");
  EXPECT_EQ(test::FileMode(tmp_.Path("xdg")), 0700u);
  EXPECT_EQ(test::FileMode(dir()), 0700u);
  EXPECT_EQ(test::FileMode(file("dev.json")), 0600u);

  LoadedInstance loaded = LoadInstance("dev");
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.instance.APIKey, "k&<>\"\\\x01\xe2\x80\xa8");
  EXPECT_EQ(loaded.instance.BaseURL, "https://dev.example");

  // Empty values are still written as fields, not left out.
  ASSERT_TRUE(SaveInstance("empty", "", ""));
  EXPECT_EQ(contentOf(file("empty.json")), "{\n  \"api_key\": \"\",\n  \"base_url\": \"\"\n}\n");
}

TEST_F(ConfigEnvTest, SetCurrentInstanceRewritesRootFile) {
  ASSERT_TRUE(SetCurrentInstance("dev"));
  EXPECT_EQ(contentOf(file("config.json")), "{\n  \"current_instance\": \"dev\"\n}\n");
  EXPECT_EQ(CurrentInstance(), "dev");
  // Clearing the current instance keeps the file and stores an empty name in it.
  ASSERT_TRUE(SetCurrentInstance(""));
  EXPECT_EQ(contentOf(file("config.json")), "{\n  \"current_instance\": \"\"\n}\n");
  EXPECT_EQ(CurrentInstance(), "");
}

TEST_F(ConfigEnvTest, ExistingDirectoryAndRootFileKeepTheirPermissionsInstanceFilesDoNot) {
  std::filesystem::create_directories(dir());
  // The modes are set with chmod because those given at creation depend on the umask.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  WriteTestFile(file("dev.json"), "{}");
  ASSERT_EQ(::chmod(file("dev.json").c_str(), 0640), 0);
  WriteTestFile(file("config.json"), "{}");
  ASSERT_EQ(::chmod(file("config.json").c_str(), 0640), 0);
  ASSERT_TRUE(SaveInstance("dev", "k", "u"));
  ASSERT_TRUE(SetCurrentInstance("dev"));
  EXPECT_EQ(test::FileMode(dir()), 0755u);
  EXPECT_EQ(test::FileMode(file("dev.json")), 0600u);  // it holds a key
  EXPECT_EQ(test::FileMode(file("config.json")), 0640u);
  EXPECT_EQ(LoadInstance("dev").instance.APIKey, "k");
}

TEST_F(ConfigEnvTest, LoadToleratesLayoutsAndReportsMistypedValues) {
  struct Case {
    std::string content;
    std::string api_key, base_url;
    std::string error;  // empty: none; "*": any decoding error
  };
  // Field names match in any letter case, unknown fields are skipped and null leaves a field
  // empty. A value of the wrong type empties only its own field, while the other still loads.
  // Truncated text yields nothing, even though "a" was already complete when the input ended.
  const Case cases[] = {
      {R"({"api_key":"a","base_url":"b"})", "a", "b", ""},
      {" \n{ \"other\": {\"x\": [1, 2]}, \"base_url\" :\t\"b\" ,\"api_key\":\"a\" }\n\n", "a", "b",
       ""},
      {"null", "", "", ""},
      {"{}", "", "", ""},
      {R"({"API_KEY":"a","Base_Url":"b"})", "a", "b", ""},
      {R"({"api_key":null,"base_url":"b"})", "", "b", ""},
      {R"({"api_key":"\u0026x\n"})", "&x\n", "", ""},
      {R"({"api_key":5,"base_url":"b"})", "", "b",
       "cannot unmarshal number into field \"api_key\" of type string"},
      {R"({"api_key":"a","base_url":true})", "a", "", "*"},
      {R"({"api_key":"a",)", "", "", "unexpected end of JSON input"},
      {"", "", "", "*"},
      {"[]", "", "", "*"},
      {R"("text")", "", "", "*"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(dir());
    WriteTestFile(file("dev.json"), c.content);
    LoadedInstance loaded = LoadInstance("dev");
    EXPECT_EQ(loaded.error.has_value(), !c.error.empty()) << c.content;
    if (loaded.error && c.error != "*") {
      EXPECT_EQ(loaded.error->message(), c.error);
    }
    // The values are compared for failing rows as well, since callers may use what was read
    // despite an error.
    EXPECT_EQ(loaded.instance.APIKey, c.api_key) << c.content;
    EXPECT_EQ(loaded.instance.BaseURL, c.base_url) << c.content;
  }
}

TEST_F(ConfigEnvTest, UnreadableRootFileMeansNoCurrentInstance) {
  std::filesystem::create_directories(dir());
  const std::pair<std::string, std::string> cases[] = {
      {R"({"current_instance":"dev"})", "dev"},
      {R"({"Current_Instance":"dev","x":1})", "dev"},
      {"null", ""},
      {R"({"current_instance":"dev")", ""},
      {R"({"current_instance":7})", ""},
      {"", ""},
  };
  for (const auto& [content, want] : cases) {
    WriteTestFile(file("config.json"), content);
    EXPECT_EQ(CurrentInstance(), want) << content;
  }
  // The file has to go before a directory can take its name. Reading then fails for a reason other
  // than a missing file, and the answer is still "".
  std::filesystem::remove(file("config.json"));
  std::filesystem::create_directories(file("config.json"));
  EXPECT_EQ(CurrentInstance(), "");
}

TEST_F(ConfigEnvTest, ListKeepsOnlyInstanceFilesSortedByName) {
  // This creates the configuration directory as well, and a directory named like an instance file
  // must stay out of the list.
  std::filesystem::create_directories(file("sub.json"));
  for (const char* name :
       {"a-b.json", "a.json", "config.json", "notes.txt", "X.JSON", ".json", "b.json", "json"}) {
    WriteTestFile(file(name), "{}");
  }
  Result<std::vector<std::string>> names = ListInstances();
  ASSERT_TRUE(names) << names.error().message();
  // The file ".json" gives the empty name. Order follows the names, not the file names: "a" sorts
  // before "a-b", although "a-b.json" sorts before "a.json" because '-' precedes '.'.
  EXPECT_EQ(*names, (std::vector<std::string>{"", "a", "a-b", "b"}));
}

TEST_F(ConfigEnvTest, ListReportsADirectoryThatCannotBeRead) {
  std::filesystem::create_directories(tmp_.Path("xdg"));
  // A plain file stands where the directory should be. Only a missing directory counts as an empty
  // list, so this one is reported.
  WriteTestFile(dir(), "not a directory");
  Result<std::vector<std::string>> names = ListInstances();
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message(), "open " + dir() + ": not a directory");
}

TEST_F(ConfigEnvTest, DeleteClearsCurrentOnlyForTheCurrentInstance) {
  ASSERT_TRUE(SaveInstance("dev", "k1", "u1"));
  ASSERT_TRUE(SaveInstance("prod", "k2", "u2"));
  ASSERT_TRUE(SetCurrentInstance("dev"));

  ASSERT_TRUE(DeleteInstance("prod"));
  EXPECT_FALSE(std::filesystem::exists(file("prod.json")));
  EXPECT_EQ(CurrentInstance(), "dev");

  // Deleting a missing instance is an error, and it must leave the current instance alone.
  Result<void> missing = DeleteInstance("prod");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "remove " + file("prod.json") + ": no such file or directory");
  EXPECT_EQ(CurrentInstance(), "dev");

  // Deleting the current instance also rewrites config.json with an empty name, so it does not
  // point to a deleted file.
  ASSERT_TRUE(DeleteInstance("dev"));
  EXPECT_EQ(contentOf(file("config.json")), "{\n  \"current_instance\": \"\"\n}\n");
  EXPECT_EQ(ListInstances().value(), std::vector<std::string>{});
}

TEST_F(ConfigEnvTest, FailedSaveKeepsTheOldFile) {
  ASSERT_TRUE(SaveInstance("dev", "old-key", "https://old"));
  const std::string before = contentOf(file("dev.json"));
  // The lambda confines the limit to the save: the result is built first, then the limit object is
  // destroyed, and the checks below run without it. The 200-byte key cannot fit in 10 bytes, so
  // the write must fail.
  Result<void> saved = [] {
    test::FileSizeLimit limit(10);  // as if the disk filled up mid-write
    return SaveInstance("dev", std::string(200, 'n'), "https://new");
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "write " + file("dev.json") + ": file too large");
  EXPECT_EQ(contentOf(file("dev.json")), before);
  EXPECT_EQ(LoadInstance("dev").instance.APIKey, "old-key");
  EXPECT_EQ(ListInstances().value(), std::vector<std::string>{"dev"});
  // Counts raw directory entries, because ListInstances would hide a leftover file that lacks the
  // .json suffix.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);
}

TEST_F(ConfigEnvTest, NamesWithASeparatorNeverLeaveTheDirectory) {
  // Creates the configuration directory, so that "../outside" would lead to the real file planted
  // in its parent on the next line.
  ASSERT_TRUE(SetCurrentInstance("x"));
  WriteTestFile(tmp_.Path("xdg/outside.json"), R"({"api_key":"secret","base_url":"u"})");
  const std::string kRefused = "invalid instance name \"../outside\": contains a path separator";

  Result<void> saved = SaveInstance("../outside", "k", "u");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), kRefused);
  LoadedInstance loaded = LoadInstance("../outside");
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->message(), kRefused);
  EXPECT_EQ(loaded.instance.APIKey, "");
  Result<void> deleted = DeleteInstance("../outside");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(), kRefused);
  EXPECT_EQ(contentOf(tmp_.Path("xdg/outside.json")), R"({"api_key":"secret","base_url":"u"})");
  // This path would stay below the directory, yet it is refused too: the rule is about the
  // separator, not where the path ends up.
  EXPECT_EQ(instancePath("a/b").error().message(),
            "invalid instance name \"a/b\": contains a path separator");
}

TEST_F(ConfigEnvTest, OtherUnusualNamesStayUsable) {
  EXPECT_EQ(instancePath("dev").value(), dir() + "/dev.json");
  // The suffix turns ".." into the ordinary file name "...json", so it no longer means the parent
  // directory.
  EXPECT_EQ(instancePath("..").value(), dir() + "/...json");
  EXPECT_EQ(instancePath("").value(), dir() + "/.json");
  // A control character, dots, a space and a backslash all survive a full cycle of save, load and
  // delete. The backslash is no path separator here.
  for (const std::string name : {"bell\a", "..", "a b", "\\x"}) {
    ASSERT_TRUE(SaveInstance(name, "k", "u")) << name;
    EXPECT_EQ(LoadInstance(name).instance.APIKey, "k") << name;
    ASSERT_TRUE(DeleteInstance(name)) << name;
  }
  EXPECT_EQ(ListInstances().value(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::config
