// Resolution of instance name, base URL and API key: flags, then environment, then saved files.
#include "config/resolve.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_env.h"
#include "config/store.h"

namespace corvane::config {
namespace {

using test::ScopedEnv;

// Runs Resolve against real saved instances and process environment variables, then compares the
// three resolved values or the exact error text. Tests on ResolveTest begin with instances a, b
// and c saved and c current, while tests on ConfigEnvTest begin with nothing saved. Each test then
// layers flags, variables or further files on top. The two messages below are shared by the tests
// for missing values.
const std::string kNoBaseURL = "no base URL: run `corvane auth login` or set CORVANE_BASE_URL";
const std::string kNoAPIKey = "no API key: run `corvane auth login` or set CORVANE_API_KEY";

// The ConfigEnvTest members are constructed before SetUp runs, so these saves land in the
// temporary directory.
class ResolveTest : public ConfigEnvTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SaveInstance("a", "key-a", "https://a"));
    ASSERT_TRUE(SaveInstance("b", "key-b", "https://b"));
    ASSERT_TRUE(SaveInstance("c", "key-c", "https://c/"));
    ASSERT_TRUE(SetCurrentInstance("c"));
  }
};

TEST_F(ResolveTest, PrecedenceFlagThenEnvironmentThenSaved) {
  using Opt = std::optional<std::string>;
  // For the environment fields, {} means the variable is unset and "" means it is set but empty.
  // Both must fall through to the next source.
  struct Case {
    std::string instance_flag, base_url_flag;
    Opt env_instance, env_base_url, env_api_key;
    std::string instance, base_url, api_key;
  };
  const Case cases[] = {
      // Nothing given: the current instance and its file, the base URL exactly as saved.
      {"", "", {}, {}, {}, "c", "https://c/", "key-c"},
      {"", "", "b", {}, {}, "b", "https://b", "key-b"},
      {"a", "", "b", {}, {}, "a", "https://a", "key-a"},
      {"", "", "", {}, {}, "c", "https://c/", "key-c"},
      {"", "https://b/flag", "b", "https://b/env", {}, "b", "https://b/flag", "key-b"},
      {"", "", "b", "https://b/env", {}, "b", "https://b/env", "key-b"},
      {"", "https://flag", "b", "https://env", "env-key", "b", "https://flag", "env-key"},
      {"a", "", {}, {}, "env-key", "a", "https://a", "env-key"},
      // Values count when they have a byte: blanks are taken verbatim.
      {"", " ", {}, " ", " ", "c", " ", " "},
  };
  for (const Case& c : cases) {
    // Every pass sets all three variables, with nullopt where a row gives none, so no row depends
    // on the one before.
    ScopedEnv instance("CORVANE_INSTANCE", c.env_instance);
    ScopedEnv base_url("CORVANE_BASE_URL", c.env_base_url);
    ScopedEnv api_key("CORVANE_API_KEY", c.env_api_key);
    Result<Resolved> got = Resolve(c.instance_flag, c.base_url_flag);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->instance, c.instance);
    EXPECT_EQ(got->base_url, c.base_url);
    EXPECT_EQ(got->api_key, c.api_key);
  }
}

// Built on ConfigEnvTest, so there is no current instance to find and the instance name stays
// empty without being an error.
TEST_F(ConfigEnvTest, EnvironmentAloneSucceedsWithoutAnInstance) {
  ScopedEnv base_url("CORVANE_BASE_URL", "http://localhost:8080");
  ScopedEnv api_key("CORVANE_API_KEY", "k");
  Result<Resolved> got = Resolve("", "");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->instance, "");
  EXPECT_EQ(got->base_url, "http://localhost:8080");
  EXPECT_EQ(got->api_key, "k");

  // Without HOME and XDG_CONFIG_HOME the configuration directory cannot be determined. That must
  // not matter when the environment supplies both values.
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_TRUE(Resolve("", ""));
}

TEST_F(ResolveTest, ASavedKeyGoesOnlyToItsOrigin) {
  // The mixed case is deliberate: the refusal messages below print this host in lower case.
  ASSERT_TRUE(SaveInstance("dev", "key-dev", "https://Dev.Example.com"));
  ASSERT_TRUE(SaveInstance("local", "key-local", "http://127.0.0.1:8080"));
  ASSERT_TRUE(SaveInstance("six", "key-six", "http://[::1]:8080"));
  // A key saved without a base URL has no origin to match, so an explicit base URL is refused for
  // it.
  ASSERT_TRUE(SaveInstance("nourl", "key-nourl", ""));
  // The same origin: another path, a trailing slash, letter case, the default port written.
  for (const char* same : {"https://dev.example.com/api/v2", "https://dev.example.com/",
                           "HTTPS://DEV.EXAMPLE.COM", "https://dev.example.com:443/x"}) {
    Result<Resolved> got = Resolve("dev", same);
    ASSERT_TRUE(got) << same << ": " << got.error().message();
    EXPECT_EQ(got->api_key, "key-dev") << same;
  }
  EXPECT_EQ(Resolve("local", "http://127.0.0.1:8080/v1").value().api_key, "key-local");
  EXPECT_EQ(Resolve("six", "http://[::1]:8080/").value().api_key, "key-six");

  struct Case {
    std::string instance, base_url, message;
  };
  const std::string dev = "the key saved for instance \"dev\" is for https://dev.example.com; ";
  const Case refused[] = {
      {"dev", "http://localhost:8080",
       dev + "set CORVANE_API_KEY to send a key to http://localhost:8080"},
      {"dev", "http://dev.example.com",
       dev + "set CORVANE_API_KEY to send a key to http://dev.example.com"},
      {"dev", "https://dev.example.com:8443",
       dev + "set CORVANE_API_KEY to send a key to https://dev.example.com:8443"},
      {"dev", "https://dev.example.com.evil.test",
       dev + "set CORVANE_API_KEY to send a key to https://dev.example.com.evil.test"},
      {"dev", "https://dev.example.com@evil.test/",
       dev + "set CORVANE_API_KEY to send a key to https://evil.test"},
      {"local", "http://127.0.0.1:9090",
       "the key saved for instance \"local\" is for http://127.0.0.1:8080; set CORVANE_API_KEY to "
       "send a key to http://127.0.0.1:9090"},
      {"nourl", "https://x.test",
       "the key saved for instance \"nourl\" has no base URL; set CORVANE_API_KEY to send a key to "
       "https://x.test"},
  };
  for (const Case& c : refused) {
    Result<Resolved> got = Resolve(c.instance, c.base_url);
    ASSERT_FALSE(got) << c.base_url;
    EXPECT_EQ(got.error().message(), c.message);
  }
  // CORVANE_BASE_URL is held to the same rule as the flag.
  {
    ScopedEnv base_url("CORVANE_BASE_URL", "http://localhost:8080");
    // The URL equals that of refused[0], so the message must be identical whichever source
    // supplied it.
    EXPECT_EQ(Resolve("dev", "").error().message(), refused[0].message);
  }
  // A key the user hands over for this call goes where the base URL says.
  ScopedEnv api_key("CORVANE_API_KEY", "env-key");
  // The same instance and URL as refused[0], which now succeeds because the key is not the saved
  // one.
  EXPECT_EQ(Resolve("dev", "http://localhost:8080").value().api_key, "env-key");
}

TEST_F(ResolveTest, MissingValuesEndInTheirErrorsBaseURLFirst) {
  ASSERT_TRUE(SaveInstance("keyless", "", "https://k"));
  ASSERT_TRUE(SaveInstance("blank", "", ""));
  std::filesystem::create_directories(dir());
  // Written by hand because SaveInstance takes strings and could not produce a numeric api_key.
  test::WriteTestFile(file("mistyped.json"), R"({"api_key":1,"base_url":"https://m"})");
  struct Case {
    std::string instance_flag;
    std::string message;
  };
  // The "blank" instance lacks both values, which shows that the base URL is reported first.
  const Case cases[] = {
      {"nofile", kNoBaseURL},  // an instance without a file is no not-found error here
      {"keyless", kNoAPIKey},  {"blank", kNoBaseURL},
      {"mistyped", kNoAPIKey},  // the decoding error is ignored, the base URL still used
      {"../c", kNoBaseURL},     // a refused name reads nothing
  };
  for (const Case& c : cases) {
    Result<Resolved> got = Resolve(c.instance_flag, "");
    ASSERT_FALSE(got) << c.instance_flag;
    EXPECT_EQ(got.error().message(), c.message) << c.instance_flag;
  }
  ScopedEnv api_key("CORVANE_API_KEY", "k");
  // With a key supplied, the mistyped file resolves, which proves that its base URL was read
  // despite the bad api_key.
  EXPECT_EQ(Resolve("mistyped", "").value().base_url, "https://m");
}

TEST_F(ConfigEnvTest, NothingSavedFailsWithTheBaseURLError) {
  Result<Resolved> got = Resolve("", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), kNoBaseURL);
  // Supplying the base URL uncovers the second error, for the key.
  ScopedEnv base_url("CORVANE_BASE_URL", "https://x");
  EXPECT_EQ(Resolve("", "").error().message(), kNoAPIKey);
}

// An empty list and a list of empty strings both give "", so callers cannot tell them apart.
TEST(FirstNonEmptyTest, PicksFirstWithAByte) {
  EXPECT_EQ(firstNonEmpty({"", "b", "c"}), "b");
  EXPECT_EQ(firstNonEmpty({"", " ", "c"}), " ");
  EXPECT_EQ(firstNonEmpty({"", ""}), "");
  EXPECT_EQ(firstNonEmpty({}), "");
}

}  // namespace
}  // namespace corvane::config
