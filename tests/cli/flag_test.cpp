// Flag values: integer and boolean syntax, defaults, bindings and "was it given".
#include "cli/flag.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

// The text is read as an optional sign, an optional base prefix, then digits with single
// underscores between them. So 0X1f is 1*16+15 = 31, 0o17 is 8+7 = 15 and 0b101 is 4+1 = 5. The
// smallest value needs care: its magnitude is one more than the largest positive number, so it
// cannot be read as a positive int64_t and negated afterwards.
TEST(ParseInt64Test, AcceptsEveryBaseSignAndUnderscoreForm) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-5", -5},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"010", 8},  // a bare leading zero reads as octal
      {"00", 0},
      {"1_000_000", 1000000},
      {"0x_ff", 255},  // an underscore may follow a base prefix
      {"0_7", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffff", std::numeric_limits<int64_t>::max()},
      {"-0x8000000000000000", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    Result<int64_t> parsed = ParseInt64(c.text);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

// Among the less obvious entries, "08" is octal by its leading zero and 8 is no octal digit, "0x"
// has a prefix but no digits, and "0_" ends in an underscore. The last entry is a digit from
// outside ASCII. Spaces are not trimmed.
TEST(ParseInt64Test, RejectsMalformedTextWithSyntaxError) {
  for (const char* text :
       {"",   "-",   "+",  "abc", "12a",  "1.5",  " 1",  "1 ",  "0x",  "0b", "0o", "0xg",
        "08", "0b2", "_1", "1_",  "1__0", "0x1_", "--1", "+-1", "1e3", "0_", "١"}) {
    Result<int64_t> parsed = ParseInt64(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(), "parsing \"" + std::string(text) + "\": invalid syntax")
        << text;
  }
}

// The first two lie one past the largest and one past the smallest value. 0x8000000000000000 is
// accepted with a minus sign but is one too many without it.
TEST(ParseInt64Test, RejectsNumbersBeyondSixtyFourBits) {
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "99999999999999999999999",
                           "0x8000000000000000",
                           "0b11111111111111111111111111111111111111111111111111111111111111111"}) {
    Result<int64_t> parsed = ParseInt64(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message(),
              "parsing \"" + std::string(text) + "\": value out of range");
  }
  // A bad digit is a syntax error even after an overflow.
  EXPECT_EQ(ParseInt64("99999999999999999999x").error().message(),
            "parsing \"99999999999999999999x\": invalid syntax");
}

// The text is escaped in the message, so a newline in the input cannot break the error line. The
// expected string is a raw literal: its backslashes are real characters of the message.
TEST(ParseInt64Test, QuotesTheTextInTheMessage) {
  EXPECT_EQ(ParseInt64("a\"b\n").error().message(), R"(parsing "a\"b\n": invalid syntax)");
}

// The words are an exact list, not a comparison without case: "True" and "TRUE" pass, "tRUE" does
// not.
TEST(ParseBoolTest, AcceptsExactlyTheTwelveWords) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    Result<bool> parsed = ParseBool(word);
    ASSERT_TRUE(parsed) << word;
    EXPECT_TRUE(*parsed) << word;
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    Result<bool> parsed = ParseBool(word);
    ASSERT_TRUE(parsed) << word;
    EXPECT_FALSE(*parsed) << word;
  }
  for (const char* word : {"", "yes", "no", "tRUE", "FaLse", "2", "on", " true"}) {
    Result<bool> parsed = ParseBool(word);
    ASSERT_FALSE(parsed) << word;
    EXPECT_EQ(parsed.error().message(), "parsing \"" + std::string(word) + "\": invalid syntax");
  }
}

// The bound variable is written at registration, which replaces "stale" with the default, and
// again on each successful Set. It has to outlive the flag set's use of it.
TEST(FlagTest, BindingHoldsDefaultThenEverySetValue) {
  FlagSet flags;
  std::string output = "stale";
  Flag& flag = flags.String("output", 'o', "json", "output format", &output);
  EXPECT_EQ(output, "json");
  // Storing the default does not count as the flag having been given.
  EXPECT_FALSE(flag.changed());
  ASSERT_TRUE(flag.Set("yaml"));
  EXPECT_EQ(output, "yaml");
  EXPECT_EQ(flag.stringValue(), "yaml");
  EXPECT_TRUE(flag.changed());
}

// changed() records that Set succeeded, not that the value differs. It is what tells "--limit 0"
// from no --limit at all when the default is 0 too.
TEST(FlagTest, ChangedEvenWhenTheValueEqualsTheDefault) {
  FlagSet flags;
  Flag& limit = flags.Int64("limit", '\0', 0, "maximum");
  ASSERT_TRUE(limit.Set("0"));
  EXPECT_TRUE(limit.changed());
  EXPECT_EQ(limit.intValue(), 0);
}

// Text is converted before anything is stored, so a bad value leaves the flag, its binding and
// changed() as they were.
TEST(FlagTest, FailedConversionKeepsValueAndChangedState) {
  FlagSet flags;
  int64_t bound = 0;
  Flag& limit = flags.Int64("limit", '\0', 7, "maximum", &bound);
  Result<void> set = limit.Set("x");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "parsing \"x\": invalid syntax");
  EXPECT_EQ(bound, 7);
  EXPECT_EQ(limit.intValue(), 7);
  EXPECT_FALSE(limit.changed());

  // Starts as true so that the check after registration proves the default false was written.
  bool all = true;
  Flag& flag = flags.Bool("all", 'a', false, "everything", &all);
  EXPECT_FALSE(all);
  EXPECT_FALSE(flag.Set("maybe"));
  EXPECT_FALSE(all);
}

// An empty string, false and 0 count as no default worth showing. Strings are quoted in the text,
// numbers and booleans are not.
TEST(FlagTest, DefaultTextOnlyForNonZeroDefaults) {
  FlagSet flags;
  EXPECT_TRUE(flags.String("a", '\0', "", "").defaultIsZero());
  EXPECT_TRUE(flags.Bool("b", '\0', false, "").defaultIsZero());
  EXPECT_TRUE(flags.Int64("c", '\0', 0, "").defaultIsZero());
  // These references are used after more flags have been added, so the set must keep each flag at
  // a fixed address as it grows.
  Flag& s = flags.String("s", '\0', "json", "");
  Flag& b = flags.Bool("t", '\0', true, "");
  Flag& i = flags.Int64("n", '\0', -3, "");
  EXPECT_FALSE(s.defaultIsZero());
  EXPECT_EQ(s.defaultText(), "\"json\"");
  EXPECT_EQ(b.defaultText(), "true");
  EXPECT_EQ(i.defaultText(), "-3");
}

// '\0' stands for "no shorthand". base-url is registered with it, yet looking up '\0' must find
// nothing rather than that flag. Names match whole, so "base" does not find base-url, and All()
// keeps the order of registration.
TEST(FlagSetTest, LooksUpByNameAndShorthandInOrder) {
  FlagSet flags;
  flags.String("instance", 'i', "", "");
  flags.String("base-url", '\0', "", "");
  ASSERT_NE(flags.Lookup("base-url"), nullptr);
  EXPECT_EQ(flags.LookupShorthand('i')->name(), "instance");
  EXPECT_EQ(flags.Lookup("base"), nullptr);
  EXPECT_EQ(flags.LookupShorthand('\0'), nullptr);
  ASSERT_EQ(flags.All().size(), 2U);
  EXPECT_EQ(flags.All()[0]->name(), "instance");
}

}  // namespace
}  // namespace corvane::cli
