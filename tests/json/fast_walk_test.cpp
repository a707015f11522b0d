// The scanner's fast walk over long compact text: whatever a snippet is, inside a document long
// enough for the fast walk it must come out (or fail) exactly as in a short one, which only the
// token-by-token walk sees.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "json/indent_stream.h"
#include "json/json.h"

namespace corvane::json {
namespace {

// Copies of the text in a buffer of exactly its size, so that the sanitizers see any read past
// its end.
class ExactText {
 public:
  explicit ExactText(std::string_view text) : size_(text.size()), bytes_(new char[size_]) {
    text.copy(bytes_.get(), size_);
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

std::string Outcome(std::string_view text, std::string_view prefix = "",
                    std::string_view indent = "  ") {
  ExactText exact(text);
  std::string out;
  auto result = Indent(out, exact.view(), prefix, indent);
  return result ? out : "error: " + result.error().message();
}

// Fed in pieces of `step` bytes, as a reply arrives.
std::string Streamed(std::string_view text, size_t step) {
  std::string out;
  IndentStream stream(out, "", "  ");
  for (size_t fed = step; fed < text.size(); fed += step) {
    ExactText exact(text.substr(0, fed));
    stream.Feed(exact.view());
  }
  ExactText exact(text);
  auto result = stream.Finish(exact.view());
  return result ? out : "error: " + result.error().message();
}

constexpr int kFiller = 100;  // elements after the snippet: far more than the fast walk leaves

// "[snippet,1,1,...,1]" with `ones` ones.
std::string InArray(std::string_view snippet, int ones) {
  std::string text = "[" + std::string(snippet);
  for (int i = 0; i < ones; ++i) {
    text += ",1";
  }
  return text + "]";
}

// What Indent makes of InArray(snippet, kFiller), built from the short InArray(snippet, 1).
std::string Expected(std::string_view snippet) {
  std::string expected = Outcome(InArray(snippet, 1));
  if (expected.starts_with("error: ")) {
    return expected;
  }
  expected.resize(expected.size() - std::string_view("1\n]").size());
  for (int i = 1; i < kFiller; ++i) {
    expected += "1,\n  ";
  }
  return expected + "1\n]";
}

const char* const kSnippets[] = {
    // taken by the fast walk
    R"({"a":1,"b":[true,false,null],"c":{},"d":[],"e":"x"})",
    "[[],{},[[]],{\"k\":{}}]",
    "-0",
    "0",
    "-1234567890123",
    "\"caf\xC3\xA9 \xE6\x9D\xB1\"",
    R"({"id":"cas_9cfbac6e7687a66e","at":"2026-01-01T10:00:00Z","n":7})",
    // left to the token-by-token walk, in the middle of what the fast walk takes
    "1.5",
    "1e5",
    "-12E-1",
    R"({"k":"v\n\"q\"\u00e9"})",
    R"({"k\u00e9":1,"\"":2})",
    R"({"a" :1})",
    R"({ "a":1})",
    "[ 1]",
    R"({"a":1 })",
    "[1 ,2]",
    "\"a string longer than the thirty-two bytes looked at first, and then some\"",
    "{\"a key longer than the thirty-two bytes looked at first\":0}",
    "[{\"a\":[{\"b\":[[{\"c\":[]}]]}]}]",
    // stops in the second sixteen bytes of a string, and a string of exactly thirty-two
    "\"0123456789abcdefghij\\\"klmnop\"",
    "\"0123456789abcdefghijklmnopqrstuv\"",
    "\"0123456789abcdefghijklmnopqrstu\\u00e9\"",
    // not JSON
    "0123",
    "-",
    "-a",
    "01",
    "1.",
    "1.e5",
    "tru",
    "nul",
    "fals",
    "truex",
    "nullx",
    "[-]",
    R"({"a"})",
    R"({"a":})",
    "{1:2}",
    "[1,]",
    R"({"a":1,})",
    "[1 2]",
    R"({"a":1])",
    "[1}",
    "\"a\x01\"",
    "\"0123456789abcdef\x01\"",
    "\"0123456789abcdefghijklmnopqrstu\\x\"",
    R"("\x")",
    R"({"a":tx})",
    R"({"a",1})",
    R"({"a":1"b":2})",
};

TEST(FastWalkTest, LongTextComesOutAsShortTextDoes) {
  for (const char* snippet : kSnippets) {
    const std::string text = InArray(snippet, kFiller);
    const std::string expected = Expected(snippet);
    EXPECT_EQ(Outcome(text), expected) << snippet;
    EXPECT_EQ(Valid(text), !expected.starts_with("error: ")) << snippet;
    for (size_t step : {1, 7, 64, 200}) {
      EXPECT_EQ(Streamed(text, step), expected) << snippet << " in steps of " << step;
    }
  }
}

TEST(FastWalkTest, CompactTextComesOutAsSpacedTextDoes) {
  // A page of records with a space after every comma and colon: the fast walk takes the
  // compact one, the token-by-token walk the other.
  std::string compact = "{\"data\":[";
  for (int i = 0; i < 40; ++i) {
    compact += (i > 0 ? "," : "") + std::string("{\"id\":\"cas_") + std::to_string(i) +
               "\",\"n\":" + std::to_string(i * 37) +
               ",\"ok\":true,\"tags\":[\"a\",\"b\"],\"sub\":{\"x\":null,\"y\":[[{}]]}}";
  }
  compact += "],\"more\":false}";
  std::string spaced;
  for (char c : compact) {
    spaced += c;
    if (c == ',' || c == ':') {
      spaced += ' ';
    }
  }
  for (auto [prefix, indent] : {std::pair{"", "  "}, std::pair{"> ", "\t"}, std::pair{"", ""},
                                std::pair{"#####", "--------"}}) {
    EXPECT_EQ(Outcome(compact, prefix, indent), Outcome(spaced, prefix, indent))
        << "prefix '" << prefix << "' indent '" << indent << "'";
  }
  std::string compacted;
  ASSERT_TRUE(Compact(compacted, spaced, HTMLEscape::kNo));
  EXPECT_EQ(compacted, compact);
}

TEST(FastWalkTest, NestingLimitHoldsForEmptyContainersToo) {
  // 10000 levels are allowed, and an empty container one level deeper is one too many.
  // Compact shows the error: indenting 10000 levels writes some hundred megabytes first.
  const std::string deepest = std::string(9999, '[') + "[]" + std::string(9999, ']');
  for (const char* empty : {"[]", "{}"}) {
    const std::string too_deep = std::string(10000, '[') + empty + std::string(10000, ']');
    EXPECT_TRUE(Valid(deepest));
    EXPECT_FALSE(Valid(too_deep)) << empty;
    std::string out;
    auto result = Compact(out, ExactText(too_deep).view(), HTMLEscape::kNo);
    ASSERT_FALSE(result) << empty;
    EXPECT_EQ(result.error().message(), "exceeded max nesting depth of 10000");
  }
}

}  // namespace
}  // namespace corvane::json
