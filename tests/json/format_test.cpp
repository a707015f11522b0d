// Valid, Compact and Indent: syntax checking and byte-faithful re-formatting.
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace corvane::json {
namespace {

// Pins down Valid, Indent and Compact with literal inputs, exact output bytes and, for some
// failures, the exact error message. The two helpers start from an empty string and record a test
// failure without stopping when the call fails, so a test can compare the returned text directly.
// Tests of failing input, of existing output text or of UTF-8 replacement call the functions
// themselves. An output preset to "kept" shows that a failed call adds and removes nothing.
std::string Indented(std::string_view text, std::string_view prefix = "",
                     std::string_view indent = "  ") {
  std::string out;
  auto result = Indent(out, text, prefix, indent);
  EXPECT_TRUE(result) << text << ": " << result.error().message();
  return out;
}

std::string Compacted(std::string_view text, HTMLEscape escape = HTMLEscape::kNo) {
  std::string out;
  auto result = Compact(out, text, escape);
  EXPECT_TRUE(result) << text << ": " << result.error().message();
  return out;
}

// The sign, 1000 digits, fraction and exponent hold more than a double can, so this token survives
// only if numbers are copied as text and never converted.
const std::string kThousandDigits = "-" + std::string(1000, '7') + ".5e-999";

TEST(ValidTest, AcceptsOneValueWithWhiteSpaceAround) {
  const std::string cases[] = {
      "0",
      "-0",
      "1e5",
      "1E+5",
      "-1.5e-10",
      "123456789012345678901234567890",
      kThousandDigits,
      "true",
      "false",
      "null",
      "\"\"",
      " [] ",
      "\t{}\r\n",
      "[1,\"a\",{\"b\":[null]}]",
      // Escapes of lone surrogates are well-formed JSON.
      R"("\ud800 \udfff \u0000 \/ \b")",
      // String bytes are not checked for UTF-8, and DEL needs no escape.
      "\"\xFF\xC3\x28\x7F\"",
  };
  for (const std::string& text : cases) {
    EXPECT_TRUE(Valid(text)) << text;
  }
}

TEST(ValidTest, RejectsEverythingElse) {
  // The entries built with an explicit length contain a NUL byte, at which conversion from a plain
  // literal would stop. Without the 3, "{}\0" would become the valid text {}.
  const std::string cases[] = {
      "",
      " ",
      "{",
      "[1,]",
      R"({"a":1,})",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1e+",
      "NaN",
      "Infinity",
      "'a'",
      "\"\t\"",
      R"("\x")",
      R"("\u12")",
      R"("\u12G4")",
      "[1]]",
      "{}{}",
      "1 2",
      "nul",
      "truex",
      "\xEF\xBB\xBF{}",
      "\"abc",
      R"({"a" 1})",
      "{1:2}",
      "[1 2]",
      "[1,,2]",
      std::string("\"a\0b\"", 5),
      std::string("{}\0", 3),
      std::string("\0", 1),
      "{\"a\":1}x",
      "[\xC2\xA0]",  // only ASCII white space separates tokens
  };
  for (const std::string& text : cases) {
    // PrintToString escapes control and NUL bytes, which would be unreadable in the failure
    // message if streamed raw.
    EXPECT_FALSE(Valid(text)) << testing::PrintToString(text);
  }
}

TEST(ValidTest, SpecialBytesAtEveryPositionOfLongStrings) {
  // String bodies are scanned in blocks; a special byte must count wherever it falls.
  for (size_t at = 0; at < 200; ++at) {
    std::string body(200, 'x');
    // 0x1f is the highest byte that JSON requires to be escaped in a string. 0x80, tried next,
    // must pass, though as a signed char it is negative and a signed comparison with 0x20 would
    // reject it.
    body[at] = '\x1f';
    EXPECT_FALSE(Valid("\"" + body + "\"")) << at;
    body[at] = '\x80';
    EXPECT_TRUE(Valid("\"" + body + "\"")) << at;
    std::string escaped = body.substr(0, at) + "\\\"" + body.substr(at);
    EXPECT_TRUE(Valid("\"" + escaped + "\"")) << at;
    EXPECT_EQ(Indented("[\"" + escaped + "\"]"), "[\n  \"" + escaped + "\"\n]");
    // The bare quotation mark ends the string early, so the rest of the body follows a complete
    // value. At 0, the text is an empty string followed by 200 stray bytes.
    EXPECT_FALSE(Valid("\"" + body.substr(0, at) + "\"" + body.substr(at) + "\"")) << at;
  }
}

TEST(ValidTest, NestingIsLimitedNotRecursive) {
  // The limit is inclusive: 10000 open brackets pass, and one more fails although the brackets
  // still balance.
  EXPECT_TRUE(Valid(std::string(10000, '[') + std::string(10000, ']')));
  EXPECT_FALSE(Valid(std::string(10001, '[') + std::string(10001, ']')));
  std::string million = std::string(1000000, '[') + std::string(1000000, ']');
  EXPECT_FALSE(Valid(million));
  std::string out = "kept";
  // An empty indent keeps this cheap: the 10000 lines before the failure are short.
  auto result = Indent(out, million, "", "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "exceeded max nesting depth of 10000");
  EXPECT_EQ(out, "kept");
  std::string objects;
  for (int i = 0; i < 1000000; ++i) {
    objects += "{\"a\":";
  }
  EXPECT_FALSE(Valid(objects));
}

TEST(IndentTest, OneMemberOrElementPerLine) {
  EXPECT_EQ(Indented(R"({"a":1,"b":[true,null,"x"],"c":{"d":{}},"e":[ ],"f":{ }})"),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": {}\n"
            "  },\n"
            "  \"e\": [],\n"
            "  \"f\": {}\n"
            "}");
  // An empty array stays on one line even as an element, while each non-empty level adds two
  // spaces, so the 1 at depth three gets six.
  EXPECT_EQ(Indented("[[],[[1]]]"), "[\n  [],\n  [\n    [\n      1\n    ]\n  ]\n]");
}

TEST(IndentTest, TokensAreCopiedByteForByte) {
  std::string text =
      "[1.0E+10,-0," + kThousandDigits + R"(,"\u00e9\/\"\\","é\ud83d\ude00",{"k\u0041":"<&>"}])";
  EXPECT_EQ(Indented(text), "[\n  1.0E+10,\n  -0,\n  " + kThousandDigits +
                                ",\n  \"\\u00e9\\/\\\"\\\\\",\n  \"é\\ud83d\\ude00\",\n  {\n"
                                "    \"k\\u0041\": \"<&>\"\n  }\n]");
  // Bytes that are not UTF-8 pass through unchanged inside strings.
  EXPECT_EQ(Indented("[\"\xFF\"]"), "[\n  \"\xFF\"\n]");
}

TEST(IndentTest, DropsWhiteSpaceBeforeAndBetweenButKeepsItAfter) {
  // White space inside the value is replaced by the new layout, but the four bytes after the
  // closing brace are kept as they came.
  EXPECT_EQ(Indented(" \n\t{ \"a\" :\n 1 ,\r\n\"b\":[ 2 ] } \n\t "),
            "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n} \n\t ");
  EXPECT_EQ(Indented("  7\n"), "7\n");
  EXPECT_EQ(Indented("\"text\""), "\"text\"");
}

TEST(IndentTest, PrefixStartsEveryLineButTheFirst) {
  // Each new line gets the prefix once and then one indent per level: two tabs for "a" at depth
  // two, none for the final bracket.
  EXPECT_EQ(Indented(R"([1,{"a":2}])", ">", "\t"), "[\n>\t1,\n>\t{\n>\t\t\"a\": 2\n>\t}\n>]");
}

TEST(IndentTest, FailureLeavesOutputUntouched) {
  for (std::string_view text : {"", "{\"a\":1", "[1] [2]", "{\"a\":1}x"}) {
    std::string out = "kept";
    EXPECT_FALSE(Indent(out, text, "", "  ")) << text;
    EXPECT_EQ(out, "kept");
  }
  std::string out = "kept";
  // The error comes only after two elements have been read, so output built up to then must not
  // show. After a comma a value is due, hence the wording about the bracket.
  auto result = Indent(out, "[1,\n 2,]", "", "  ");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid character ']' looking for beginning of value");
}

TEST(IndentTest, AppendsToExistingText) {
  std::string out = "x=";
  ASSERT_TRUE(Indent(out, "[1]", "", "  "));
  EXPECT_EQ(out, "x=[\n  1\n]");
}

TEST(CompactTest, RemovesWhiteSpaceBetweenTokens) {
  // The space inside the key "a b" stays because it belongs to a string. The final newline goes,
  // whereas Indent would keep it.
  EXPECT_EQ(Compacted(" {\n  \"a b\" : [ 1 , 2.5e3 , { } ],\n  \"c\": \"\\n\" }\n"),
            R"({"a b":[1,2.5e3,{}],"c":"\n"})");
  EXPECT_EQ(Compacted(kThousandDigits), kThousandDigits);
}

TEST(CompactTest, EscapesMarkupAndLineSeparatorsOnlyWhenAsked) {
  // U+2028 and U+2029 end in A8 and A9. The third sequence shares their first two bytes but ends
  // in AA and must stay raw, so the last byte has to be checked too. Keys are escaped like values.
  std::string text = "{\"<k&>\":\"a<b>&c\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\"}";
  EXPECT_EQ(Compacted(text), text);
  EXPECT_EQ(Compacted(text, HTMLEscape::kYes),
            "{\"\\u003ck\\u0026\\u003e\":\"a\\u003cb\\u003e\\u0026c\\u2028\\u2029\xE2\x80\xAA\"}");
}

TEST(CompactTest, ReplacesBytesThatAreNotUTF8OnlyWhenAsked) {
  struct Case {
    std::string text, replaced;
  };
  const Case cases[] = {
      {"\"caf\xE9\"", R"("caf\ufffd")"},
      {"{\"k\xFF\":[\"\xC3(\",\"\xED\xA0\x80\"]}",
       R"({"k\ufffd":["\ufffd(","\ufffd\ufffd\ufffd"]})"},
      {"\"\xF0\x9F\x98\"", R"("\ufffd\ufffd\ufffd")"},  // a character cut short
      // Valid UTF-8 and escapes are left as they are.
      {"\"é 😀 \\u00e9 \xEF\xBF\xBD\"", "\"é 😀 \\u00e9 \xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    // Without kReplace the same bytes must come through unchanged, so replacement is never the
    // default.
    EXPECT_EQ(Compacted(c.text), c.text) << testing::PrintToString(c.text);
    std::string out;
    ASSERT_TRUE(Compact(out, c.text, HTMLEscape::kNo, InvalidUTF8::kReplace));
    EXPECT_EQ(out, c.replaced) << testing::PrintToString(c.text);
  }
  std::string out;
  // Both options act in one pass: the markup is escaped and the bad byte between is replaced,
  // neither disturbing the other.
  ASSERT_TRUE(Compact(out, "\"<\xFF>\"", HTMLEscape::kYes, InvalidUTF8::kReplace));
  EXPECT_EQ(out, R"("\u003c\ufffd\u003e")");
}

TEST(CompactTest, FailureLeavesOutputUntouched) {
  std::string out = "kept";
  auto result = Compact(out, "[1,2", HTMLEscape::kYes);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "unexpected end of JSON input");
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace corvane::json
