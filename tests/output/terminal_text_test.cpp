// C1 control characters escaped for a terminal or standard error, in UTF-8 or as lone bytes,
// while every other character, and the meaning of a JSON document, stays.
#include "output/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "json/decode.h"
#include "json/json.h"

namespace corvane::output {
namespace {

TEST(EscapeC1ControlsTest, EscapesC1AndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Literals are split after a hex escape when a hex digit follows, since \x9b2 would be read as
  // one number.
  const Case cases[] = {
      {"ascii and C0 stay", "a\x1b[2Jb\n", "a\x1b[2Jb\n"},
      {"first and last C1 in UTF-8", "\xc2\x80 \xc2\x9f", "\\u0080 \\u009f"},
      {"CSI and OSC in UTF-8",
       "a\xc2\x9b"
       "2J\xc2\x9d"
       "0;t",
       "a\\u009b2J\\u009d0;t"},
      {"the next character is no control", "\xc2\xa0 \xc2\x7f", "\xc2\xa0 \xc2\x7f"},
      {"continuation bytes 0x80..0x9f of other characters",
       "\xe2\x82\xac \xd0\x96 \xf0\x9f\x94\x91", "\xe2\x82\xac \xd0\x96 \xf0\x9f\x94\x91"},
      {"lone bytes",
       "a\x9b"
       "2J \x80\x9f\xa0",
       "a\\u009b2J \\u0080\\u009f\xa0"},
      {"a character cut short leaves its continuation alone", "\xe2\x82", "\xe2\\u0082"},
      {"an overlong form is no character", "\xc1\x9b", "\xc1\\u009b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeC1Controls(c.text), c.want) << c.name;
  }
}

TEST(EscapeC1ControlsTest, AJSONDocumentMeansTheSame) {
  const std::string document =
      "{\"m\":\"a\xc2\x9b"
      "b\\\\\xc2\x85\",\"n\":[1]}";
  const std::string escaped = EscapeC1Controls(document);
  EXPECT_EQ(escaped, R"({"m":"a\u009bb\\\u0085","n":[1]})");
  EXPECT_TRUE(json::Valid(escaped));
  auto member = [](const std::string& text) -> std::string {
    Result<json::Object> object = json::DecodeObject(text);
    EXPECT_TRUE(object) << text;
    Result<std::string> m = json::DecodeString(*object->Find("m"), "m");
    EXPECT_TRUE(m) << text;
    return m ? *m : "";
  };
  EXPECT_EQ(member(escaped), member(document));
  // The lambda returns an empty string when decoding fails, so equal results alone could hide two
  // failures.
  EXPECT_EQ(member(escaped),
            "a\xc2\x9b"
            "b\\\xc2\x85");
}

TEST(C1EscapingWriterTest, EscapesEachWrite) {
  StringWriter inner;
  C1EscapingWriter writer(inner);
  ASSERT_TRUE(writer.Write("plain é\n"));
  ASSERT_TRUE(
      writer.Write("\xc2\x9b"
                   "31m\n"));
  EXPECT_EQ(inner.text(), "plain é\n\\u009b31m\n");
}

}  // namespace
}  // namespace corvane::output
