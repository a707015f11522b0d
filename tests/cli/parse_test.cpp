// Flag syntax and the framework's messages for bad command lines.
#include "cli/parse.h"

#include <string>

#include <gtest/gtest.h>

#include "sample_tree.h"

namespace corvane::cli {
namespace {

using ParseTest = SampleTree;

// Runs whole command lines through a sample command tree and checks which handler ran, what the
// flags hold afterwards and the exact text of each failure. Run clears the recorded handler path
// and arguments before it executes, so ran_ and args_ describe the latest call. FailureOf goes
// through Run and yields "" on success, so an expected message also proves that the line was
// refused. The last test leaves the tree aside and asks TakesNextWord directly whether a word
// would consume the one after it.
TEST_F(ParseTest, LongAndShortFormsWithAndWithoutEquals) {
  // After a shorthand the equals sign is a separator, so -i=dev gives "dev" and not "=dev". In the
  // last three forms the flag precedes the command word, so "dev" must be recognised as its value,
  // not looked up as a command.
  const Args forms[] = {
      {"version", "--instance", "dev"},
      {"version", "--instance=dev"},
      {"version", "-i", "dev"},
      {"version", "-idev"},
      {"version", "-i=dev"},
      {"-i", "dev", "version"},
      {"--instance", "dev", "version"},
      {"--instance=dev", "version"},
  };
  for (const Args& words : forms) {
    ASSERT_TRUE(Run(words)) << testing::PrintToString(words);
    EXPECT_EQ(ran_, "app version") << testing::PrintToString(words);
    EXPECT_EQ(instance_, "dev") << testing::PrintToString(words);
    EXPECT_TRUE(args_.empty());
  }
}

// The default of --output is "json", so "" shows that the given empty value replaced it. In the
// third form the empty value is a word of its own and still counts as the argument -o needs.
TEST_F(ParseTest, EmptyValuesAreValues) {
  ASSERT_TRUE(Run({"version", "--output="}));
  EXPECT_EQ(output_, "");
  ASSERT_TRUE(Run({"version", "-o="}));
  EXPECT_EQ(output_, "");
  ASSERT_TRUE(Run({"version", "-o", ""}));
  EXPECT_EQ(output_, "");
}

// --output is a persistent flag of the root, so the commands below accept it too. In the second
// form "yaml" has to be skipped while looking for list under spaces.
TEST_F(ParseTest, FlagsStandBeforeBetweenAndAfterCommandWords) {
  for (const Args& words :
       {Args{"-o", "yaml", "spaces", "list"}, Args{"spaces", "-o", "yaml", "list"},
        Args{"spaces", "list", "-o", "yaml"}}) {
    ASSERT_TRUE(Run(words)) << testing::PrintToString(words);
    EXPECT_EQ(ran_, "app spaces list");
    EXPECT_EQ(output_, "yaml");
  }
}

TEST_F(ParseTest, IntegerValuesInEveryForm) {
  struct Case {
    Args words;
    int64_t limit;
  };
  // The prefix picks the base: 0x10 is 16, and the leading zero makes 010 octal, so 8. In the last
  // case the root meets --limit without declaring it, yet 7 must not be mistaken for a command
  // name.
  const Case cases[] = {
      {{"spaces", "list", "--limit", "-5"}, -5},  // a value may start with a dash
      {{"spaces", "list", "--limit", "0x10"}, 16},
      {{"spaces", "list", "--limit=010"}, 8},
      {{"--limit", "7", "spaces", "list"}, 7},  // a deeper command's flag before its name
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.words)) << testing::PrintToString(c.words);
    EXPECT_EQ(ran_, "app spaces list");
    EXPECT_EQ(Find("list").GetInt64("limit"), c.limit) << testing::PrintToString(c.words);
  }
}

TEST_F(ParseTest, LocalFlagsBelongToTheirCommandOnly) {
  ASSERT_TRUE(Run({"spaces", "list", "--limit", "0"}));
  // 0 is also the default of --limit, so the value alone could not show that the flag was given;
  // Changed can.
  EXPECT_TRUE(Find("list").Changed("limit"));
  EXPECT_EQ(FailureOf({"spaces", "get", "x", "--limit", "5"}), "unknown flag: --limit");
  EXPECT_EQ(FailureOf({"version", "--all"}), "unknown flag: --all");
}

TEST_F(ParseTest, BooleansNeverTakeTheNextWord) {
  ASSERT_TRUE(Run({"spaces", "list", "-a"}));
  EXPECT_TRUE(Find("list").GetBool("all"));
  ASSERT_TRUE(Run({"spaces", "list", "--all=false"}));
  EXPECT_FALSE(Find("list").GetBool("all"));
  EXPECT_TRUE(Find("list").Changed("all"));
  // "false" after a boolean is a positional argument, which list refuses.
  EXPECT_EQ(FailureOf({"spaces", "list", "--all", "false"}),
            "unknown command \"false\" for \"app spaces list\"");
  // tail accepts up to two words, so here the word after the boolean is kept as an argument
  // instead of being refused.
  ASSERT_TRUE(Run({"tail", "--debug", "word"}));
  EXPECT_TRUE(debug_);
  EXPECT_EQ(args_, Args{"word"});
}

// A group is read from left to right until a letter takes a value. In -adiprod, a and d are
// switched on and i takes the rest, "prod"; in -adi nothing is left for i, so it takes the next
// word.
TEST_F(ParseTest, GroupedShorthands) {
  ASSERT_TRUE(Run({"spaces", "list", "-ad"}));
  EXPECT_TRUE(Find("list").GetBool("all"));
  EXPECT_TRUE(debug_);
  ASSERT_TRUE(Run({"spaces", "list", "-adi", "dev"}));
  EXPECT_EQ(instance_, "dev");
  ASSERT_TRUE(Run({"spaces", "list", "-adiprod"}));
  EXPECT_EQ(instance_, "prod");
  ASSERT_TRUE(Run({"spaces", "list", "-d=false"}));
  EXPECT_FALSE(debug_);
}

TEST_F(ParseTest, DoubleDashEndsFlagParsing) {
  ASSERT_TRUE(Run({"tail", "--", "-x", "--y"}));
  EXPECT_EQ(args_, (Args{"-x", "--y"}));
  // Unlike "--", the lone dash does not stop flag parsing: --debug after it still takes effect.
  ASSERT_TRUE(Run({"tail", "-", "--debug"}));  // a lone dash is a word
  EXPECT_EQ(args_, Args{"-"});
  EXPECT_TRUE(debug_);
}

TEST_F(ParseTest, FlagMessages) {
  struct Case {
    Args words;
    std::string message;
  };
  // Long flags are reported without their "=value", shorthands with the whole word they stood in.
  // é is two bytes in UTF-8, so its message must quote the full character, not the first byte.
  // Twenty nines are well-formed but exceed int64, hence "out of range" rather than "invalid
  // syntax". A flag with a shorthand is named in both forms, whichever was typed.
  const Case cases[] = {
      {{"spaces", "list", "--bogus"}, "unknown flag: --bogus"},
      {{"spaces", "list", "--bogus=1"}, "unknown flag: --bogus"},
      {{"spaces", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"spaces", "list", "-ax"}, "unknown shorthand flag: 'x' in -ax"},
      {{"spaces", "list", "-x=1"}, "unknown shorthand flag: 'x' in -x=1"},
      {{"version", "-é"}, "unknown shorthand flag: 'é' in -é"},
      {{"--instance"}, "flag needs an argument: --instance"},
      {{"version", "--instance"}, "flag needs an argument: --instance"},
      {{"-i"}, "flag needs an argument: 'i' in -i"},
      {{"version", "-di"}, "flag needs an argument: 'i' in -di"},
      {{"spaces", "list", "--limit", "abc"},
       "invalid argument \"abc\" for \"--limit\" flag: parsing \"abc\": invalid syntax"},
      {{"spaces", "list", "--limit=99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"--limit\" flag: parsing "
       "\"99999999999999999999\": value out of range"},
      {{"spaces", "list", "--all=maybe"},
       "invalid argument \"maybe\" for \"-a, --all\" flag: parsing \"maybe\": invalid syntax"},
      {{"spaces", "list", "-a=no"},
       "invalid argument \"no\" for \"-a, --all\" flag: parsing \"no\": invalid syntax"},
      {{"version", "---x"}, "bad flag syntax: ---x"},
      {{"version", "--="}, "bad flag syntax: --="},
      {{"version", "--=x"}, "bad flag syntax: --=x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.words), c.message) << testing::PrintToString(c.words);
    EXPECT_EQ(ran_, "") << "no handler may run";
  }
}

// Each line is wrong twice: get lacks its argument and version has one too many. Getting the
// flag's message shows which check comes first.
TEST_F(ParseTest, FlagsAreParsedBeforeArgumentsAreCounted) {
  EXPECT_EQ(FailureOf({"spaces", "get", "--bogus"}), "unknown flag: --bogus");
  EXPECT_EQ(FailureOf({"version", "extra", "--limit=1"}), "unknown flag: --limit");
}

TEST_F(ParseTest, ArgumentRules) {
  struct Case {
    Args words;
    std::string message;
  };
  // NoArgs reports the first surplus word as an unknown command, so "b" goes unmentioned, while
  // the counting rules report how many words came.
  const Case cases[] = {
      {{"version", "extra"}, "unknown command \"extra\" for \"app version\""},
      {{"auth", "status", "a", "b"}, "unknown command \"a\" for \"app auth status\""},
      {{"spaces", "get"}, "accepts 1 arg(s), received 0"},
      {{"spaces", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"tail", "a", "b", "c"}, "accepts at most 2 arg(s), received 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.words), c.message) << testing::PrintToString(c.words);
  }
  ASSERT_TRUE(Run({"spaces", "get", "id-1"}));
  EXPECT_EQ(args_, Args{"id-1"});
  ASSERT_TRUE(Run({"tail"}));
  ASSERT_TRUE(Run({"tail", "a", "b"}));
  EXPECT_EQ(args_, (Args{"a", "b"}));
}

TEST(TakesNextWordTest, KnownAndUnknownFlags) {
  Command command({.use = "x"});
  command.Flags().String("name", 'n', "", "");
  command.Flags().Bool("yes", 'y', false, "");
  EXPECT_TRUE(TakesNextWord(command, "--name", UnknownFlags::kTakeNoValue));
  EXPECT_TRUE(TakesNextWord(command, "-n", UnknownFlags::kTakeNoValue));
  // y is a boolean, so the scan moves on to n, which ends the word without a value and needs the
  // next one.
  EXPECT_TRUE(TakesNextWord(command, "-yn", UnknownFlags::kTakeNoValue));
  EXPECT_FALSE(TakesNextWord(command, "-ny", UnknownFlags::kTakeNoValue));  // value "y"
  EXPECT_FALSE(TakesNextWord(command, "--name=v", UnknownFlags::kTakeNoValue));
  // The third argument matters just for undeclared flags: --yes is known to be a boolean, so
  // kTakeValue does not change its answer.
  EXPECT_FALSE(TakesNextWord(command, "--yes", UnknownFlags::kTakeValue));
  EXPECT_FALSE(TakesNextWord(command, "--", UnknownFlags::kTakeValue));
  EXPECT_FALSE(TakesNextWord(command, "word", UnknownFlags::kTakeValue));
  EXPECT_TRUE(TakesNextWord(command, "--other", UnknownFlags::kTakeValue));
  EXPECT_FALSE(TakesNextWord(command, "--other", UnknownFlags::kTakeNoValue));
  EXPECT_TRUE(TakesNextWord(command, "-q", UnknownFlags::kTakeValue));
}

}  // namespace
}  // namespace corvane::cli
