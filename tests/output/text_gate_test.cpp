// What counts as text for a terminal, fed in pieces, and the writer that lets only text through.
#include "output/text_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::output {
namespace {

// Checks TextCheck, which takes bytes through Add and ends with Finish, and TextOnlyWriter, which
// holds back its input until enough has proved to be text. In the writer, Finish refuses a
// character cut short at the end and passes on a short text still held. A Recorder stands behind
// the writer to show what got through, and in which pieces.
TEST(TextCheckTest, TextIsUTF8WithoutControlCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
  };
  // The NUL case gives its length, 3, because a string built from the bare literal would stop at
  // the NUL and hold just "a", which is text.
  const Case cases[] = {
      {"empty", "", true},
      {"lines", "one\ttwo\r\nthree\f\n", true},
      {"non-ASCII", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91 \xc2\xa0", true},
      {"NUL", std::string("a\0b", 3), false},
      {"ESC", "\x1b[31mred", false},
      {"BEL", "ding\a", false},
      {"backspace", "a\bb", false},
      {"DEL", "a\x7f", false},
      {"C1 in UTF-8",
       "a\xc2\x9b"
       "31m",
       false},
      {"C1 as a lone byte",
       "a\x9b"
       "31m",
       false},
      {"invalid UTF-8", "caf\xe9", false},
      {"a character cut short", "\xe2\x82", false},
      {"a PNG header", "\x89PNG\r\n\x1a\n", false},
  };
  for (const Case& c : cases) {
    TextCheck whole;
    EXPECT_EQ(whole.Add(c.bytes) && whole.Finish(), c.text) << c.name;
    // Split at every byte, the answer is the same.
    TextCheck split;
    bool added = true;
    // Add stands before && so that it runs for each byte, even after one has failed.
    for (char byte : c.bytes) added = split.Add(std::string_view(&byte, 1)) && added;
    EXPECT_EQ(added && split.Finish(), c.text) << c.name << ", byte by byte";
  }
}

// Records each write.
class Recorder final : public Writer {
 public:
  Result<void> Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
  std::vector<std::string> writes;
};

TEST(TextOnlyWriterTest, HoldsTheStartUntilItProvesText) {
  Recorder out;
  TextOnlyWriter text(out, "not text");
  // The two bytes of é fall in separate writes, so judging each write alone would refuse it.
  ASSERT_TRUE(text.Write("caf\xc3"));
  ASSERT_TRUE(text.Write("\xa9\n"));
  EXPECT_TRUE(out.writes.empty());
  ASSERT_TRUE(text.Finish());
  EXPECT_EQ(out.writes, std::vector<std::string>{"caf\xc3\xa9\n"});
}

TEST(TextOnlyWriterTest, RefusesBeforeWritingAnything) {
  Recorder out;
  TextOnlyWriter text(out, "not text");
  ASSERT_TRUE(text.Write("a text start, then "));
  Result<void> refused = text.Write(std::string("\x89PNG\0", 5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not text");
  // A refusal lasts: plain text and Finish fail too, and the held start is not passed on.
  EXPECT_FALSE(text.Write("more text"));
  EXPECT_FALSE(text.Finish());
  EXPECT_TRUE(out.writes.empty());

  TextOnlyWriter cut(out, "not text");
  ASSERT_TRUE(cut.Write("ends inside \xe2\x82"));
  EXPECT_FALSE(cut.Finish());
  EXPECT_TRUE(out.writes.empty());
}

TEST(TextOnlyWriterTest, PastTheHeldBytesEachWriteIsCheckedBeforeItGoes) {
  Recorder out;
  TextOnlyWriter text(out, "not text");
  const std::string line(1024, 'x');
  // The held bytes go out as one write on reaching the limit, without Finish. The size check below
  // needs kHeldTextBytes to be a multiple of 1024, or the lines would not add up to it.
  for (size_t held = 0; held < kHeldTextBytes; held += line.size()) {
    ASSERT_TRUE(text.Write(line));
  }
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0].size(), kHeldTextBytes);
  ASSERT_TRUE(text.Write("more\n"));
  EXPECT_FALSE(text.Write("\x1b]0;title\a"));
  EXPECT_FALSE(text.Write("more\n"));
  // The first entry is compared with itself, so this checks that "more\n" came second and nothing
  // followed it.
  EXPECT_EQ(out.writes, (std::vector<std::string>{out.writes[0], "more\n"}));
}

}  // namespace
}  // namespace corvane::output
