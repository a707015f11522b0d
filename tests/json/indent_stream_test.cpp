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
