// %q quoting of texts and single characters.
#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace corvane {
namespace {

TEST(QuoteTest, Escapes) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"'single'", R"("'single'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      // Printable non-ASCII characters stay as they are.
      {"café 中文 😀 \xEF\xBF\xBD", "\"café 中文 😀 \xEF\xBF\xBD\""},
      // Bytes that are not UTF-8 are shown one by one.
      {"a\xFF\xC3(\xED\xA0\x80", R"("a\xff\xc3(\xed\xa0\x80")"},
      // Non-printable characters: C1 controls, format characters, separators, private use.
      {"\u0085\u00A0\u00AD\u200B\u2028\uFEFF\uE000",
       R"("\u0085\u00a0\u00ad\u200b\u2028\ufeff\ue000")"},
      {"\U000E0001\U0010FFFF", R"("\U000e0001\U0010ffff")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << testing::PrintToString(c.text);
  }
}

TEST(QuoteJSONTest, WritesJSONWherePercentQWouldNot) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      // Where %q's spelling is JSON's, it stays byte for byte.
      {"", R"("")"},
      {R"(say "hi" \ bye <&>)", R"("say \"hi\" \\ bye <&>")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"café 中文 😀 \xEF\xBF\xBD", "\"café 中文 😀 \xEF\xBF\xBD\""},
      {"\u0085\u2028\uFEFF", R"("\u0085\u2028\ufeff")"},
      // Where it is not, JSON's escapes.
      {"\a\v", R"("\u0007\u000b")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\u0000\u0001\u001b\u001f\u007f")"},
      {"caf\xE9.bin", R"("caf\ufffd.bin")"},
      {"a\xFF\xC3(\xED\xA0\x80", R"("a\ufffd\ufffd(\ufffd\ufffd\ufffd")"},
      {"\U000E0001\U0010FFFF", R"("\udb40\udc01\udbff\udfff")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteJSON(c.text), c.quoted) << testing::PrintToString(c.text);
    EXPECT_TRUE(json::Valid(QuoteJSON(c.text))) << testing::PrintToString(c.text);
  }
}

TEST(QuoteRuneTest, UsesSingleQuotes) {
  EXPECT_EQ(QuoteRune('x'), "'x'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRune('\\'), R"('\\')");
  EXPECT_EQ(QuoteRune('\n'), R"('\n')");
  EXPECT_EQ(QuoteRune(0x1B), R"('\x1b')");
  EXPECT_EQ(QuoteRune(U'é'), "'é'");
  EXPECT_EQ(QuoteRune(0x2028), R"('\u2028')");
  // Values that are no character print as the replacement character.
  EXPECT_EQ(QuoteRune(0xD800), "'\xEF\xBF\xBD'");
  EXPECT_EQ(QuoteRune(0x110000), "'\xEF\xBF\xBD'");
}

}  // namespace
}  // namespace corvane
