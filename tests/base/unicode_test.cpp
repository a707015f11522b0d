// UTF-8 decoding and the generated Unicode tables.
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::unicode {
namespace {

// The size tells the caller how far to advance: in the third case two bytes are used and the "x"
// is left. There C3 gives the bits 0x03 and A9 gives 0x29, so the character is 0x03 * 64 + 0x29 =
// 0xE9. A properly encoded U+FFFD has size 3, which tells it apart from a decoding error.
TEST(DecodeRuneTest, ValidSequences) {
  struct Case {
    std::string text;
    char32_t rune;
    size_t size;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
  };
  for (const Case& c : cases) {
    Decoded d = DecodeRune(c.text);
    EXPECT_EQ(d.rune, c.rune) << c.text;
    EXPECT_EQ(d.size, c.size) << c.text;
  }
}

// Only one byte is consumed however long the bad sequence looks, so decoding resumes at the very
// next byte: after C3 28 fails, the 28 is still read as "(".
TEST(DecodeRuneTest, InvalidSequencesYieldOneReplacementByte) {
  const std::string cases[] = {
      "\x80",              // lone continuation byte
      "\xC0\xAF",          // overlong "/"
      "\xC3",              // truncated
      "\xE2\x80",          // truncated
      "\xED\xA0\x80",      // surrogate U+D800
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF8\x88\x80\x80",  // five-byte lead
      "\xE0\x80\xAF",      // overlong three bytes
      "\xC3\x28",          // continuation missing
  };
  for (const std::string& text : cases) {
    Decoded d = DecodeRune(text);
    EXPECT_EQ(d.rune, kRuneError) << testing::PrintToString(text);
    EXPECT_EQ(d.size, 1u) << testing::PrintToString(text);
  }
  // Size 0 is kept for empty input, so a loop that advances by the size must check for the end
  // first.
  EXPECT_EQ(DecodeRune("").size, 0u);
}

TEST(AppendRuneTest, RoundTripsAndReplacesImpossibleValues) {
  // These values lie on both sides of each change in encoded length: 0x7F takes one byte and 0x80
  // two, 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four.
  for (char32_t rune : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string text;
    AppendRune(text, rune);
    Decoded d = DecodeRune(text);
    EXPECT_EQ(d.rune, rune);
    EXPECT_EQ(d.size, text.size());
  }
  std::string text;
  // A surrogate and a value past the last code point each add one replacement character, and the
  // second call appends to the text instead of overwriting it.
  AppendRune(text, 0xD800);
  AppendRune(text, 0x110000);
  EXPECT_EQ(text, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UnicodeTablesTest, Printability) {
  // A combining accent and the replacement character itself count as printable, as do characters
  // beyond U+FFFF.
  for (char32_t rune : {U' ', U'a', U'~', U'é', U'€', U'中', U'\u0301', U'\uFFFD', U'😀', U'\u00A1',
                        U'\U0001D11E'}) {
    EXPECT_TRUE(IsPrint(rune)) << static_cast<uint32_t>(rune);
  }
  // Controls, format characters, separators other than the ASCII space, unassigned and
  // private-use code points, and surrogates are not printable.
  for (char32_t rune : {U'\0', U'\t', U'\x7F', U'\u0085', U'\u00A0', U'\u00AD', U'\u200B',
                        U'\u2028', U'\u3000', U'\uFEFF', U'\uE000', U'\U000E0001', U'\uFFFF',
                        char32_t{0xD800}, char32_t{0x378}, char32_t{0x10FFFF}}) {
    EXPECT_FALSE(IsPrint(rune)) << static_cast<uint32_t>(rune);
  }
}

TEST(UnicodeTablesTest, WhiteSpace) {
  for (char32_t rune :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
        U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(IsSpace(rune)) << static_cast<uint32_t>(rune);
  }
  // The zero-width space and the byte order mark are not white space, nor are the control
  // characters 0x1C and 0x1F.
  for (char32_t rune : {U'\0', U'a', U'\x1C', U'\x1F', U'\u200B', U'\uFEFF', U'\u180E'}) {
    EXPECT_FALSE(IsSpace(rune)) << static_cast<uint32_t>(rune);
  }
}

// Each character maps to exactly one other: U'İ' becomes a plain U'i' with no combining dot.
// Characters without a lower-case form, such as U'@', and those already in lower case come back
// unchanged.
TEST(UnicodeTablesTest, SimpleLowerCase) {
  struct Case {
    char32_t upper, lower;
  };
  const Case cases[] = {
      {U'A', U'a'},      {U'Z', U'z'},      {U'a', U'a'},
      {U'@', U'@'},      {U'É', U'é'},      {U'Ā', U'ā'},
      {U'ā', U'ā'},      {U'Ĳ', U'ĳ'},      {U'İ', U'i'},
      {U'Ÿ', U'ÿ'},      {U'Σ', U'σ'},      {U'Ω', U'ω'},
      {U'Ж', U'ж'},      {U'\u212A', U'k'}, {U'\u2126', U'ω'},
      {U'Ａ', U'ａ'},    {U'ǅ', U'ǆ'},      {U'ß', U'ß'},
      {U'\u1E9E', U'ß'}, {U'𐐀', U'𐐨'},      {U'\U0010FFFF', U'\U0010FFFF'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLower(c.upper), c.lower) << static_cast<uint32_t>(c.upper);
  }
}

TEST(UnicodeStringTest, TrimSpace) {
  // Only the ends are trimmed; the space between x and y stays.
  EXPECT_EQ(TrimSpace(" \t\n\v\f\r\u0085\u00A0\u3000x y\u2028 "), "x y");
  EXPECT_EQ(TrimSpace("  "), "");
  EXPECT_EQ(TrimSpace(""), "");
  // Bytes that are not UTF-8 stop the trimming, even the lone halves of a space character.
  EXPECT_EQ(TrimSpace(" \x85 "), "\x85");
  // U+00A0 is encoded as C2 A0, so A0 alone is an invalid byte and not a space.
  EXPECT_EQ(TrimSpace(" \xA0"), "\xA0");
  // E3 80 is the start of U+3000, which is E3 80 80; the ASCII space after it is still removed.
  EXPECT_EQ(TrimSpace("\xE3\x80 "), "\xE3\x80");
}

TEST(UnicodeStringTest, ToLowerKeepsInvalidBytes) {
  EXPECT_EQ(ToLower("Hello ÉCOLE İ"), "hello école i");
  // Invalid bytes are copied through, not replaced, and letters after them are still lowered. The
  // literals are split because B is a hexadecimal digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(ToLower("A\xFF"
                    "B\xC3"),
            "a\xFF"
            "b\xC3");
}

}  // namespace
}  // namespace corvane::unicode
