// EncodeString: the standard escaping of string literals.
#include <gtest/gtest.h>

#include <string>

#include "json/decode.h"
#include "json/json.h"

namespace corvane::json {
namespace {

// Compares EncodeString with exact expected literals and then reads its output back through
// DecodeString. The helper starts from text that is already there and cuts its seven bytes off
// again, so the cases also rely on encoding being appended.
std::string Encode(std::string_view text) {
  std::string out = "prefix:";
  EncodeString(out, text);
  return out.substr(7);
}

TEST(EncodeStringTest, StandardEscapes) {
  struct Case {
    std::string text, encoded;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(a "quoted" \ word /)", R"("a \"quoted\" \\ word /")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"café 😀 \xEF\xBF\xBD", "\"café 😀 \xEF\xBF\xBD\""},
      // Each byte that is not part of valid UTF-8 becomes one replacement escape.
      {"a\xFF\xC3(\xED\xA0\x80z", R"("a\ufffd\ufffd(\ufffd\ufffd\ufffdz")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.text), c.encoded) << testing::PrintToString(c.text);
  }
}

TEST(EncodeStringTest, DecodesBackToTheInput) {
  std::string all_ascii;
  for (int c = 0; c < 0x80; ++c) {
    all_ascii.push_back(static_cast<char>(c));
  }
  // Both texts are valid UTF-8; broken bytes would come back as U+FFFD and not match.
  for (const std::string& text : {all_ascii, std::string("ü\u2028\U0001F600<&>")}) {
    std::string encoded = Encode(text);
    ASSERT_TRUE(Valid(encoded)) << encoded;
    auto decoded = DecodeString(encoded, "f");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, text);
  }
}

}  // namespace
}  // namespace corvane::json
