// JSONStream: a document received in pieces prints exactly what JSON prints for the whole, be
// it small (re-indented at the end) or large (re-indented on a second thread while it arrives),
// wherever the pieces cut it, announced or not, and whatever it turns out to be.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/output.h"

namespace corvane::output {
namespace {

// Every kind of token and separator, with and without white space around. In an array a copy
// and its comma take 184 bytes, so pieces of 7 (or 4093) bytes cut the copies at every offset.
const std::string kRecord =
    R"({"s":"plain \"q\" \\ \/ \b\f\n\r\t \u00e9 \uD83D\uDE00 déjà","n":[0,-1,12.5,-0.25E-7,)"
    R"(1e+3,6E2,123456789],"l":[true,false,null],"e":{},"a":[ ],"o" : { "k" :)"
    "\t[1,\r\n [2, {\"x\":\"y\"}]] } }";

// `count` copies of the record in an array.
std::string Records(size_t count) {
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    text += (i == 0 ? "" : ",") + kRecord;
  }
  return text + "]";
}

struct Document {
  const char* name;
  std::string text;
};

std::vector<Document> Documents() {
  const std::string small = Records(3);
  // Past 1 MiB: unannounced, the buffer moves twice while the second thread re-indents.
  const std::string large = Records((size_t{1200} << 10) / kRecord.size());
  const std::string cut = large.substr(0, large.size() - 1);
  return {
      {"small", small},
      {"large", large},
      {"large, surrounded by white space", " \n" + large + std::string(300 << 10, ' ') + "\r\n"},
      {"a long string", "\"" + std::string(size_t{1} << 20, 'x') + "\\n\"\n"},
      {"a long number", std::string(600 << 10, '7')},
      {"deep", std::string(300 << 10, ' ') + std::string(1000, '[') + std::string(1000, ']')},
      {"white space only, small", " \t\r\n "},
      {"white space only, large", std::string(400 << 10, ' ') + "\n"},
      {"empty", ""},
      {"cut short", cut},
      {"cut inside a literal", cut.substr(0, cut.rfind("false") + 3)},
      {"a trailing comma", cut + ",]"},
      {"a bad escape at the end", cut + ",\"\\q\"]"},
      {"a control character in a string", cut + ",\"a\x01\"]"},
      {"trailing garbage", large + " x"},
      {"a second value", large + "[1]"},
      {"invalid from the first byte", "<html>" + large},
      {"small and invalid", "{\"a\":1,}"},
  };
}

// The announcement of the length, if any, for a document of `size` bytes.
struct Announcement {
  const char* name;
  std::optional<uint64_t> (*expect)(size_t size);
};

const Announcement kAnnouncements[] = {
    {"unannounced", [](size_t) -> std::optional<uint64_t> { return std::nullopt; }},
    {"announced", [](size_t size) -> std::optional<uint64_t> { return size; }},
    {"announced too short", [](size_t size) -> std::optional<uint64_t> { return size / 3 + 1; }},
    {"announced too long", [](size_t size) -> std::optional<uint64_t> { return 2 * size + 7; }},
};

std::string Outcome(const Result<void>& result, const StringWriter& out) {
  return result ? out.text() : "error: " + result.error().message();
}

std::string Whole(std::string_view document) {
  StringWriter out;
  return Outcome(JSON(out, document), out);
}

std::string Streamed(std::string_view document, size_t piece, std::optional<uint64_t> expect) {
  JSONStream stream;
  if (expect) {
    stream.Expect(*expect);
  }
  for (size_t at = 0; at < document.size(); at += piece) {
    EXPECT_TRUE(stream.Write(document.substr(at, piece)));
  }
  StringWriter out;
  return Outcome(stream.Print(out), out);
}

TEST(JSONStreamTest, PrintsWhatJSONPrintsForTheWhole) {
  for (const Document& document : Documents()) {
    const std::string expected = Whole(document.text);
    for (const Announcement& announcement : kAnnouncements) {
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4093}, size_t{65536}, size_t{1} << 21}) {
        if (piece == 1 && document.text.size() > (64 << 10)) {
          continue;  // byte by byte only for the small ones: the 7s cut as finely, and faster
        }
        EXPECT_EQ(Streamed(document.text, piece, announcement.expect(document.text.size())),
                  expected)
            << document.name << ", " << announcement.name << ", in pieces of " << piece;
      }
    }
  }
}

// Records each write and fails it.
class FailingWriter final : public Writer {
 public:
  Result<void> Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return Fail("write /dev/stdout: broken pipe");
  }
  std::vector<std::string> writes;
};

TEST(JSONStreamTest, WritesTheWholeOutputAtOnce) {
  const std::string large = Records(4000);
  for (const std::string& document : {large, large + "x"}) {
    JSONStream stream;
    stream.Expect(document.size());
    for (size_t at = 0; at < document.size(); at += 1000) {
      ASSERT_TRUE(stream.Write(std::string_view(document).substr(at, 1000)));
    }
    // One write of everything, and its error comes back.
    FailingWriter out;
    Result<void> printed = stream.Print(out);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().message(), "write /dev/stdout: broken pipe");
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0], Whole(document));
  }
}

TEST(JSONStreamTest, AStreamDroppedMidWayLeavesNothingBehind) {
  // Dropped while the second thread works on it, or sleeps waiting for more, or never started:
  // nothing is printed, and the destruction neither hangs nor leaks (the sanitizer builds tell).
  const std::string large = Records(20000);
  for (size_t stop : {size_t{100}, size_t{300} << 10, large.size() / 2, large.size()}) {
    for (bool announced : {false, true}) {
      JSONStream stream;
      if (announced) {
        stream.Expect(large.size());
      }
      for (size_t at = 0; at < stop; at += 4096) {
        ASSERT_TRUE(
            stream.Write(std::string_view(large).substr(at, std::min<size_t>(4096, stop - at))));
      }
    }
  }
  // A stream that is printed after its sibling was dropped still prints everything.
  EXPECT_EQ(Streamed(large, 4096, large.size()), Whole(large));
}

}  // namespace
}  // namespace corvane::output
