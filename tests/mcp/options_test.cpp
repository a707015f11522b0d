// The command line of corvane-mcp.
#include "mcp/options.h"

#include <gtest/gtest.h>

namespace corvane::mcp {
namespace {

// Hands ParseOptions the words that follow the program name and checks the options it fills in, or
// the exact text of the one error it returns. A value may follow its flag as the next word or
// after "=". Flags that take a list add to it each time they come. The usage text is checked apart
// from the parser, by searching it for flag names.
TEST(ParseOptionsTest, EveryFormOfEveryOption) {
  Result<Options> options =
      ParseOptions({"-i", "dev", "--base-url=http://h:1", "--read-only", "--toolsets",
                    "spaces,,cases", "--toolsets=users", "--files-root", "/a", "--files-root=/b"});
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_EQ(options->instance, "dev");
  EXPECT_EQ(options->baseURL, "http://h:1");
  EXPECT_TRUE(options->readOnly);
  // Three names from two flags: "spaces,,cases" gives two, its empty middle part being dropped,
  // and the later "users" is added rather than replacing them.
  EXPECT_EQ(options->toolsets, (std::vector<std::string>{"spaces", "cases", "users"}));
  EXPECT_EQ(options->filesRoots, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_FALSE(options->help);
  EXPECT_FALSE(options->keepHiddenText);

  EXPECT_EQ(options->budget, kDefaultBudget);

  EXPECT_TRUE(ParseOptions({"--keep-hidden-text"})->keepHiddenText);
  EXPECT_EQ(ParseOptions({"--max-result-bytes", "4096"})->budget, 4096u);
  EXPECT_TRUE(ParseOptions({"-h"})->help);
  EXPECT_TRUE(ParseOptions({"--version"})->version);
  // A flag that needs a value takes the next word whatever it looks like, so here "--read-only" is
  // the name of the instance.
  EXPECT_EQ(ParseOptions({"--instance", "--read-only"})->instance, "--read-only");
}

TEST(ParseOptionsTest, MistakesAreNamed) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  // Messages are compared in full, so a change of wording must be made here too. An unknown flag
  // is named without its "=1", and a byte count must be a plain number: "64k" and the empty value
  // fail just as 1023 does.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"serve"}, "unexpected argument \"serve\""},
      {{"--files-root"}, "flag needs an argument: --files-root"},
      {{"--read-only=false"}, "flag takes no argument: --read-only"},
      {{"--toolsets", "spaces,tickets"},
       "unknown toolset \"tickets\" (one of spaces, cases, notes, procedures, agents, files, "
       "users)"},
      {{"--max-result-bytes", "1023"},
       "--max-result-bytes takes a number of bytes of at least 1024, not \"1023\""},
      {{"--max-result-bytes=64k"},
       "--max-result-bytes takes a number of bytes of at least 1024, not \"64k\""},
      {{"--max-result-bytes="},
       "--max-result-bytes takes a number of bytes of at least 1024, not \"\""},
  };
  for (const Case& c : cases) {
    Result<Options> options = ParseOptions(c.words);
    // Stops here if the words were accepted, since the next line reads the error.
    ASSERT_FALSE(options) << c.message;
    EXPECT_EQ(options.error().message(), c.message);
  }
}

TEST(UsageTest, NamesEveryOption) {
  for (const char* flag : {"--instance", "--base-url", "--read-only", "--keep-hidden-text",
                           "--toolsets", "--files-root", "--help"}) {
    EXPECT_NE(Usage().find(flag), std::string::npos) << flag;
  }
  // The manual page, made from this text, says which User-Agent the server sends.
  EXPECT_NE(Usage().find("User-Agent: corvane-mcp/VERSION"), std::string::npos);
}

}  // namespace
}  // namespace corvane::mcp
