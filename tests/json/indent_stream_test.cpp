// IndentStream: text re-indented while it arrives must come out exactly as Indent makes it of
// the whole text, wherever the pieces are cut, and fail where Indent fails.
#include "json/indent_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace corvane::json {
namespace {

// Feeds `text` in pieces ending at each of `cuts`, then finishes; the outcome as text.
std::string Streamed(std::string_view text, const std::vector<size_t>& cuts) {
  std::string out = "kept";
  IndentStream stream(out, "> ", "\t");
  for (size_t cut : cuts) {
    stream.Feed(text.substr(0, cut));
  }
  auto result = stream.Finish(text);
  return result ? "ok: " + out : "error: " + result.error().message();
}

std::string Whole(std::string_view text) {
  std::string out = "kept";
  auto result = Indent(out, text, "> ", "\t");
  return result ? "ok: " + out : "error: " + result.error().message();
}

const char* const kDocuments[] = {
    R"({"a":[1,2,{"b":null}],"c":"x\"y\\z\u00e9","d":{},"e":[ ],"f":-12.5e+3})",
    " [ true , false,null ,\"\" ] \n\t",
    "12345",
    "-0.25E-7  ",
    R"("\ud83d\ude00 plain text")",
    "[[[[[]]]],{}]",
    "{\"k\" : {\"l\" : [1, [2, [3]]]}}\r\n",
    // not JSON, each failing at a different point
    "",
    "   ",
    "{\"a\":1,}",
    "[1 2]",
    "tru",
    "truex",
    "123abc",
    "12.",
    "\"unterminated",
    "\"bad \\q escape\"",
    "\"\\u12G4\"",
    "{\"a\" 1}",
    "[1] x",
    "[1] [2]",
    "\x01",
    "{\"a\":[1,2]",
    "nul",
};

TEST(IndentStreamTest, EveryCutGivesWhatIndentGivesForTheWhole) {
  for (std::string_view text : kDocuments) {
    const std::string expected = Whole(text);
    EXPECT_EQ(Streamed(text, {}), expected) << text;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(Streamed(text, {cut}), expected) << text << " cut at " << cut;
    }
    std::vector<size_t> every_byte;
    for (size_t cut = 0; cut <= text.size(); ++cut) every_byte.push_back(cut);
    EXPECT_EQ(Streamed(text, every_byte), expected) << text << " byte by byte";
  }
}

TEST(IndentStreamTest, LongTokensAcrossManyPieces) {
  // A string and a number far longer than the pieces, cut every 7 bytes.
  const std::string text = "{\"s\":\"" + std::string(5000, 'x') +
                           "\\n\",\"n\":" + std::string(3000, '9') + ".5,\"t\":[" +
                           std::string(2000, ' ') + "]}";
  std::vector<size_t> cuts;
  for (size_t cut = 7; cut < text.size(); cut += 7) cuts.push_back(cut);
  EXPECT_EQ(Streamed(text, cuts), Whole(text));
}

// Feeds `text` in pieces of `piece` bytes through a buffer that forgets, after each, what the
// stream no longer needs, checking on the way that the text forgotten can be rebuilt from the
// output for as long as no white space was met between tokens.
std::string StreamedForgetting(std::string_view text, size_t piece) {
  std::string out;
  IndentStream stream(out, "", "  ");
  size_t forgotten = 0;
  bool rebuilt_once = false;
  for (size_t end = piece; end < text.size(); end += piece) {
    stream.Feed(text.substr(forgotten, end - forgotten));
    if (!stream.spaced() && !stream.invalid()) {
      std::string rebuilt(out.size(), '\0');
      rebuilt.resize(Unindent(rebuilt.data(), out));
      EXPECT_EQ(rebuilt, text.substr(0, forgotten + stream.needed_from())) << text;
      rebuilt_once = rebuilt_once || !rebuilt.empty();
    }
    const size_t needless = stream.needed_from();
    stream.Drop(needless);
    forgotten += needless;
  }
  auto result = stream.Finish(text.substr(forgotten));
  return result ? "ok: " + out : "error: " + result.error().message();
}

TEST(IndentStreamTest, ForgettingTheTextBehindChangesNothing) {
  std::vector<std::string> texts(std::begin(kDocuments), std::end(kDocuments));
  texts.push_back(R"([{"a":"x y\"z","b":[1,-2.5e3,true,null],"c":{},"d":[]},"\u00e9 \\"])");
  texts.push_back(texts.back() + " ");
  texts.push_back("[" + std::string(300, '7') + "," + texts.back() + "]");
  for (const std::string& text : texts) {
    std::string expected;
    auto whole = Indent(expected, text, "", "  ");
    expected = whole ? "ok: " + expected : "error: " + whole.error().message();
    for (size_t piece : {1, 2, 3, 5, 64}) {
      EXPECT_EQ(StreamedForgetting(text, piece), expected) << text << " in pieces of " << piece;
    }
  }
}

TEST(IndentStreamTest, KnowsWhetherWhiteSpaceWasMet) {
  struct Case {
    const char* text;
    bool spaced;
  };
  const Case cases[] = {
      {R"({"a":[1,{"b":"with spaces, \"quoted\""}],"c":{}})", false},
      {R"({"a": 1})", true},
      {R"([1 ,2])", true},
      {R"({"a":[ ]})", true},
      {" 1", true},
      {"{}\n", false},  // after the value: the caller keeps those bytes anyway
  };
  for (const Case& c : cases) {
    std::string out;
    IndentStream stream(out, "", "  ");
    ASSERT_TRUE(stream.Finish(c.text)) << c.text;
    EXPECT_EQ(stream.spaced(), c.spaced) << c.text;
  }
}

TEST(IndentStreamTest, KnowsEarlyThatTheTextIsInvalid) {
  std::string out, tail_out;
  IndentStream stream(out, "", "  ");
  stream.Feed("[1,");
  EXPECT_FALSE(stream.invalid());
  stream.Feed("[1,]");
  EXPECT_TRUE(stream.invalid());
  IndentStream tail(tail_out, "", "  ");
  tail.Feed("{} ");
  EXPECT_FALSE(tail.invalid());
  tail.Feed("{} x");
  EXPECT_TRUE(tail.invalid());
}

}  // namespace
}  // namespace corvane::json
