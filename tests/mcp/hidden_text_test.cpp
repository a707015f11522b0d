// The hidden-text filter on JSON strings: what goes, what visible text keeps, raw or escaped.
#include "mcp/hidden_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::mcp {
namespace {

struct Case {
  const char* name;
  std::string json;
  std::string kept;
  size_t removed;
};

TEST(HiddenTextTest, RemovesWhatNoOneSeesAndKeepsWhatScriptsAndEmojiNeed) {
  const Case cases[] = {
      {"plain ascii is untouched", R"({"title":"a \"quoted\" \\ title"})",
       R"({"title":"a \"quoted\" \\ title"})", 0},
      {"new lines and tabs stay", R"({"body":"line\none\ttab\r"})",
       R"({"body":"line\none\ttab\r"})", 0},
      {"escaped controls go", R"({"t":"a\u0007b\bc\fd\u001be\u007f"})", R"({"t":"abcde"})", 5},
      {"a raw C1 control goes",
       "{\"t\":\"a\xC2\x85"
       "b\"}",
       R"({"t":"ab"})", 1},
      {"bidi overrides, raw and escaped", "{\"t\":\"x\xE2\x80\xAEy\\u202Dz\"}", R"({"t":"xyz"})",
       2},
      {"bidi isolates", R"({"t":"\u2066a\u2067b\u2068c\u2069"})", R"({"t":"abc"})", 4},
      {"zero-width space, word joiner and BOM", R"({"t":"a\u200bb\u2060c\ufeffd"})",
       R"({"t":"abcd"})", 3},
      {"tag characters smuggling ascii", R"({"t":"ok\udb40\udc69\udb40\udc67\udb40\udc6e"})",
       R"({"t":"ok"})", 3},
      {"raw tag characters", "{\"t\":\"ok\xF3\xA0\x81\xA9\"}", R"({"t":"ok"})", 1},
      {"an emoji tag sequence (the flag of a region) stays",
       "{\"t\":\"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3"
       "\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF\"}",
       "{\"t\":\"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB3\xF3\xA0\x81\xA3"
       "\xF3\xA0\x81\xB4\xF3\xA0\x81\xBF\"}",
       0},
      {"tags without the cancel tag after a flag go",
       "{\"t\":\"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\"}",
       "{\"t\":\"\xF0\x9F\x8F\xB4\"}", 2},
      {"a joiner inside an emoji sequence stays",
       R"({"t":"\ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67"})",
       R"({"t":"\ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67"})", 0},
      {"a joiner after a selector stays (heart on fire)",
       R"({"t":"\u2764\ufe0f\u200d\ud83d\udd25"})", R"({"t":"\u2764\ufe0f\u200d\ud83d\udd25"})", 0},
      {"a non-joiner between Persian letters stays",
       "{\"t\":\"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xB1\"}",
       "{\"t\":\"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xB1\"}", 0},
      {"joiners at the edges or in runs go", R"({"t":"\u200da\u200d\u200db\u200c"})",
       R"({"t":"a\u200db"})", 3},
      {"one selector after a character stays, a run of them goes",
       R"({"t":"\u2764\ufe0f\ufe01\ufe02\ufe03x\ufe0f"})", R"({"t":"\u2764\ufe0fx\ufe0f"})", 3},
      {"right-to-left marks of real text stay", R"({"t":"\u200fabc\u200e"})",
       R"({"t":"\u200fabc\u200e"})", 0},
      {"keys and nested strings are filtered too",
       R"({"a\u202e":["x\u200b",{"y":"\u2066z"}],"n":1})", R"({"a":["x",{"y":"z"}],"n":1})", 3},
      {"bytes that are not UTF-8 cannot join into a tag once one between them goes",
       "{\"t\":\"\xF3\xA0\x81\xF3\xA0\x81\xA0\x81\"}",
       "{\"t\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}", 1},
      {"escaped quotes and backslashes do not end a string early",
       R"({"t":"\"\u202e\\","u":"\u202e"})", R"({"t":"\"\\","u":""})", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the filter changes its argument and the cases are const.
    std::string json = c.json;
    EXPECT_EQ(RemoveHiddenText(json), c.removed);
    EXPECT_EQ(json, c.kept);
    // Taking out only part of an escape, or a quote, would leave text that a JSON parser refuses.
    EXPECT_TRUE(nlohmann::json::accept(json)) << "still valid JSON";
  }
}

TEST(HiddenTextTest, VisibleTextOfManyScriptsIsUntouched) {
  // Holds an accented Latin letter, Chinese, Hebrew, Hindi with its combining vowel signs, and an
  // emoji with a skin-tone modifier: marks that attach to the character before them must not be
  // taken for hidden ones.
  std::string json =
      "{\"t\":\"na\xC3\xAFve \xE4\xB8\xAD\xE6\x96\x87 \xD7\xA2\xD7\x91\xD7\xA8"
      "\xD7\x99\xD7\xAA \xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82\xE0\xA4\xA6\xE0\xA5"
      "\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\"}";
  std::string before = json;
  EXPECT_EQ(RemoveHiddenText(json), 0u);
  // The count alone would not show a change that removes nothing, such as a character written in
  // another form.
  EXPECT_EQ(json, before);
}

}  // namespace
}  // namespace corvane::mcp
