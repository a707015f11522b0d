// Re-indenting in parts at once must be invisible: the same bytes as one walk, the same error
// where the text is not JSON, from Indent and from IndentStream alike. The documents are cut
// into parts of a few bytes, so that every kind of place (inside strings, after escapes,
// between a key and its value, deep in nesting) lands on some part's boundary.
#include "json/parted_indent.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/indent_stream.h"
#include "json/json.h"
#include "json/part_summary.h"

namespace corvane::json {
namespace {

using detail::PartedIndent;

// Sets the parts' shape for one test, and gives the machine's back.
class PartShape {
 public:
  PartShape(size_t width, size_t least_part) { PartedIndent::ShapeForTests({{width, least_part}}); }
  ~PartShape() { PartedIndent::ShapeForTests(std::nullopt); }
  PartShape(const PartShape&) = delete;
  PartShape& operator=(const PartShape&) = delete;
};

std::string Outcome(const Result<void>& result, const std::string& out) {
  return result ? "ok: " + out : "error: " + result.error().message();
}

std::string Whole(std::string_view text) {
  std::string out = "kept";
  return Outcome(Indent(out, text, " ", "\t"), out);
}

// IndentStream fed in pieces of `piece` bytes.
std::string Streamed(std::string_view text, size_t piece) {
  std::string out = "kept";
  IndentStream stream(out, " ", "\t");
  for (size_t fed = piece; fed < text.size(); fed += piece) {
    stream.Feed(text.substr(0, fed));
  }
  return Outcome(stream.Finish(text), out);
}

// IndentStream fed in pieces of `piece` bytes through a window that forgets what the stream no
// longer needs, as a large reply's does: while the stream has met no white space between
// tokens, the forgotten text must be rebuilt exactly from the output, so rounds that passed
// white space must say so. The number of checks that found no white space yet.
int ExpectRebuiltWhileUnspaced(std::string_view text, size_t piece) {
  std::string out, window;
  IndentStream stream(out, "", "  ");
  size_t forgotten = 0;
  int checked = 0;
  for (size_t at = 0; at < text.size(); at += piece) {
    window.append(text.substr(at, piece));
    stream.Feed(window);
    const size_t drop = stream.needed_from();
    stream.Drop(drop);
    window.erase(0, drop);
    forgotten += drop;
    if (!stream.spaced() && !stream.invalid()) {
      std::string rebuilt(out.size(), '\0');
      rebuilt.resize(Unindent(rebuilt.data(), out));
      EXPECT_EQ(rebuilt, text.substr(0, forgotten)) << "after " << at + piece << " bytes";
      ++checked;
    }
  }
  EXPECT_TRUE(stream.Finish(window));
  return checked;
}

// Strings that look like structure: commas, brackets, colons and quotation marks inside them,
// escapes in runs, so that a part that guessed wrong whether it starts in a string would cut
// in the wrong place.
const char* const kTrickyStrings[] = {
    R"("plain")",   R"("a,b")",  R"("},{\"k\":")",  R"("[1,2]")",
    R"("\\")",      R"("\\\"")", R"("\"\\\\")",     R"("x\\\\\\")",
    R"("\u00e9,")", R"("")",     R"("\/\b\f\n\r")", "\"\xc3\xa9\xe2\x82\xac\"",
};

// A random document of nested records, arrays and scalars; `spaced` puts white space between
// some tokens.
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::string Make(bool spaced) {
    spaced_ = spaced;
    std::string doc;
    Value(doc, 0);
    return doc;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  void Space(std::string& doc) {
    if (spaced_ && Pick(3) == 0) {
      doc += " \n\t\r"[Pick(4)];
    }
  }
  void Value(std::string& doc, int depth) {
    Space(doc);
    switch (depth > 4 ? Pick(4) : Pick(7)) {
      case 0:
        doc += kTrickyStrings[Pick(std::size(kTrickyStrings))];
        break;
      case 1:
        doc += std::vector<std::string>{"0", "-12", "3.25", "1e9", "-0.5E-3", "123456789"}[Pick(6)];
        break;
      case 2:
        doc += std::vector<std::string>{"true", "false", "null"}[Pick(3)];
        break;
      case 3:
        doc += Pick(2) == 0 ? "{}" : "[]";
        break;
      case 4:
      case 5: {
        doc += '{';
        const size_t members = 1 + Pick(6);
        for (size_t k = 0; k < members; ++k) {
          if (k > 0) {
            doc += ',';
          }
          Space(doc);
          doc += kTrickyStrings[Pick(std::size(kTrickyStrings))];
          Space(doc);
          doc += ':';
          Value(doc, depth + 1);
          Space(doc);
        }
        doc += '}';
        break;
      }
      default: {
        doc += '[';
        const size_t elements = 1 + Pick(6);
        for (size_t k = 0; k < elements; ++k) {
          if (k > 0) {
            doc += ',';
          }
          Value(doc, depth + 1);
          Space(doc);
        }
        doc += ']';
        break;
      }
    }
  }

  std::mt19937 random_;
  bool spaced_ = false;
};

// Valid documents, compact and spaced, and each one broken in a few ways: cut short, a byte
// changed, a bracket of the wrong kind.
std::vector<std::string> Documents() {
  std::vector<std::string> docs;
  DocumentMaker maker(20270103);
  for (int k = 0; k < 40; ++k) {
    std::string doc = "[" + maker.Make(k % 3 == 2);
    for (int more = 0; more < 8; ++more) {
      doc += "," + maker.Make(k % 3 == 2);
    }
    doc += "]";
    docs.push_back(doc);
    docs.push_back(doc.substr(0, doc.size() * 2 / 3));
    std::string changed = doc;
    changed[changed.size() / 2] = "x\"\\,}]{"[k % 7];
    docs.push_back(changed);
    if (size_t close = doc.find('}', doc.size() / 3); close != std::string::npos) {
      std::string wrong = doc;
      wrong[close] = ']';
      docs.push_back(wrong);
    }
  }
  docs.push_back(std::string(20, '[') + "1" + std::string(20, ']'));
  docs.push_back("[" + std::string(2 * detail::kMaxDepth, '[') + "]");  // too deep
  docs.push_back(R"(["a\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\","b"])");
  return docs;
}

TEST(PartedIndentTest, MakesTheBytesAndErrorsOfOneWalk) {
  const std::vector<std::string> docs = Documents();
  std::vector<std::string> whole;
  for (const std::string& doc : docs) {
    whole.push_back(Whole(doc));
  }
  for (size_t width : {2, 8}) {
    for (size_t least : {1, 3, 16, 61}) {
      PartShape shape(width, least);
      for (size_t k = 0; k < docs.size(); ++k) {
        SCOPED_TRACE("width " + std::to_string(width) + ", parts of " + std::to_string(least) +
                     " bytes or more, document " + std::to_string(k) + ": " + docs[k]);
        ASSERT_EQ(Whole(docs[k]), whole[k]);
        ASSERT_EQ(Streamed(docs[k], 5 * least + 3), whole[k]);
      }
    }
  }
}

TEST(PartedIndentTest, TextLeftBehindIsRebuiltFromTheOutputUntilWhiteSpaceIsMet) {
  // White space first met just past a round's last boundary, where no first-pass part looks.
  const std::string found_by_fuzzing = R"({"da*a":[{"id":"c1","tit&le)" + std::string(46, '\xa2') +
                                       R"(gs":[            ]}],"next_cursor":"x"})";
  PartShape shape(3, 3);
  EXPECT_GT(ExpectRebuiltWhileUnspaced(found_by_fuzzing, 12), 0);
  DocumentMaker maker(11);
  for (int k = 0; k < 20; ++k) {
    std::string doc = "[" + maker.Make(false) + "," + maker.Make(true) + "]";
    for (size_t piece : {5, 12, 40}) {
      ExpectRebuiltWhileUnspaced(doc, piece);
    }
  }
}

// A round counts only when its parts met; the cases above would pass if none ever did.
TEST(PartedIndentTest, RoundsCountOnValidTextAndStopBeforeAnError) {
  PartShape shape(4, 16);
  // The elements are joined here, so that the commas between them are known: a comma found by
  // searching might be inside a string.
  DocumentMaker maker(7);
  std::string doc = "[", broken = "[";
  size_t middle = 0;
  for (int k = 0; k < 40; ++k) {
    const std::string element = maker.Make(false);
    if (k > 0) {
      doc += ",";
      if (k == 20) {
        middle = broken.size();
      }
      broken += k == 20 ? ":" : ",";
    }
    doc += element;
    broken += element;
  }
  doc += "]";
  broken += "]";
  std::string out;
  detail::WalkPoint at;
  PartedIndent parted("", "  ");
  EXPECT_FALSE(parted.Run(doc, doc.size(), at, out));
  EXPECT_GT(parted.rounds(), 0u);
  EXPECT_GT(at.pos, doc.size() / 2);
  EXPECT_EQ(doc[at.pos], ',');
  std::string expected;
  ASSERT_TRUE(Indent(expected, doc, "", "  "));
  EXPECT_EQ(expected.substr(0, out.size()), out);

  // Broken in the middle (a colon between two elements): no round gets past the break.
  std::string partial;
  detail::WalkPoint from;
  PartedIndent again("", "  ");
  again.Run(broken, broken.size(), from, partial);
  EXPECT_LT(from.pos, middle);

  // White space between tokens is reported.
  std::string spaced = doc;
  spaced.insert(1, " ");  // after the opening bracket: in the first round
  std::string spaced_out;
  detail::WalkPoint spaced_at;
  PartedIndent third("", "  ");
  EXPECT_TRUE(third.Run(spaced, spaced.size(), spaced_at, spaced_out));
}

// The first pass's summary of a part, on each path, against a byte-by-byte reading of it.
detail::PartSummary ByteByByte(std::string_view part) {
  detail::PartSummary summary;
  for (int guess = 0; guess < 2; ++guess) {
    bool in_string = guess == 1;
    bool escaped = false;
    size_t quotes = 0;
    for (char c : part) {
      // A backslash escapes the next quotation mark or backslash wherever it is (outside
      // strings it is no JSON, and what it does there does not matter).
      if (escaped) {
        escaped = false;
        if (c == '"' || c == '\\') {
          continue;
        }
      } else if (c == '\\') {
        escaped = true;
        continue;
      }
      if (c == '"') {
        in_string = !in_string;
        ++quotes;
      } else if (!in_string && (c == '{' || c == '}' || c == '[' || c == ']')) {
        summary.change[guess].Take(c);
      } else if (!in_string && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
        summary.change[guess].spaced = true;
      }
    }
    summary.odd_quotes = quotes % 2 == 1;
  }
  return summary;
}

void ExpectSameSummary(const detail::PartSummary& got, const detail::PartSummary& want) {
  EXPECT_EQ(got.odd_quotes, want.odd_quotes);
  for (int guess = 0; guess < 2; ++guess) {
    SCOPED_TRACE("guess " + std::to_string(guess));
    EXPECT_EQ(got.change[guess].broken, want.change[guess].broken);
    if (!want.change[guess].broken) {
      EXPECT_EQ(got.change[guess].closes, want.change[guess].closes);
      EXPECT_EQ(got.change[guess].opens, want.change[guess].opens);
    }
    EXPECT_EQ(got.change[guess].spaced, want.change[guess].spaced);
  }
}

TEST(PartSummaryTest, EveryPathReadsAPartAsByteByByte) {
  // Backslashes are never escaped across the part's start here (the caller sees to that), but
  // their runs cross every block boundary.
  std::mt19937 random(29);
  const std::string alphabet = "\"\\{}[],: \nab";
  for (int k = 0; k < 400; ++k) {
    std::string part(std::uniform_int_distribution<size_t>(0, 300)(random), ' ');
    for (char& c : part) {
      c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    }
    SCOPED_TRACE(part);
    const detail::PartSummary want = ByteByByte(part);
    detail::PartSummary got;
    detail::SummariseWith<detail::classify::Portable>(part.data(), 0, part.size(), got);
    ExpectSameSummary(got, want);
#if defined(JSON_SCAN_SSE2)
    detail::SummariseWith<detail::classify::Sse2>(part.data(), 0, part.size(), got);
    ExpectSameSummary(got, want);
#endif
#ifdef JSON_SCAN_AVX2
    if (detail::HasAvx2()) {
      detail::SummariseAvx2(part.data(), 0, part.size(), got);
      ExpectSameSummary(got, want);
    }
#endif
  }
}

}  // namespace
}  // namespace corvane::json
