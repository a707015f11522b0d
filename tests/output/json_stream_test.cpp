// JSONStream: a document received in pieces prints exactly what JSON prints for the whole, be
// it small (re-indented at the end) or large (re-indented on a second thread while it arrives,
// passing through windows that forget what was re-indented), wherever the pieces cut it,
// announced or not, and whatever it turns out to be; and written to a file while it arrives,
// the same bytes, taken back when the document is not printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "json/parted_indent.h"
#include "output/output.h"
#include "platform/fd_writer.h"
#include "platform/undoable_output.h"
#include "support/temp_dir.h"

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

// `text` without white space between tokens, as services send it.
std::string Compacted(const std::string& text) {
  std::string compact;
  EXPECT_TRUE(json::Compact(compact, text, json::HTMLEscape::kNo));
  return compact;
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

// Compact text, as services send it, is forgotten once re-indented, when the second thread
// keeps up; whatever turns up late must still come out as JSON prints it. Each is larger than
// a window.
std::vector<Document> CompactDocuments() {
  const std::string compact = Compacted(Records((size_t{3} << 20) / kRecord.size()));
  const std::string compact_cut = compact.substr(0, compact.size() - 1);
  const size_t middle = compact.rfind("},{", compact.size() / 2) + 1;
  const std::string head = compact.substr(0, middle), tail = compact.substr(middle);
  return {
      {"compact", compact},
      {"compact, then white space", head + " \n\t" + tail},
      {"compact, cut short", compact_cut},
      {"compact, then garbage", compact_cut + ",x]"},
      {"compact, then white space, then garbage", head + "\r\n" + tail + "x"},
      {"compact, with a string longer than a window",
       head + ",\"" + std::string(size_t{5} << 19, 'y') + "\"" + tail},
      {"compact, then white space after the value", compact + std::string(size_t{5} << 19, ' ')},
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

// Equality of two outputs of up to megabytes, told by where they part rather than in full.
::testing::AssertionResult Same(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return ::testing::AssertionSuccess();
  }
  const size_t at =
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
      actual.begin();
  const size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected, parting at "
         << at << ": \"" << actual.substr(from, 80) << "\" against \"" << expected.substr(from, 80)
         << "\"";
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

// Standard output as "{ echo before; corvane ...; } > out.json" leaves it: a file that holds a
// line already, written at its end.
class RedirectedFile {
 public:
  static constexpr std::string_view kBefore = "before\n";

  RedirectedFile()
      : path_(tmp_.Path("out.json")),
        fd_(Open(path_)),
        writer_(fd_, "/dev/stdout"),
        out_(platform::UndoableOutput::Of(writer_)) {
    EXPECT_TRUE(out_.has_value());
  }
  ~RedirectedFile() {
    out_.reset();
    ::close(fd_);
  }

  platform::UndoableOutput& out() { return *out_; }
  Writer& writer() { return writer_; }
  uint64_t size() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Open(const std::string& path) {
    test::WriteTestFile(path, kBefore);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ::lseek(fd, 0, SEEK_END);
    return fd;
  }
  // What was printed after the line that was there, or what took that line's place.
  std::string Printed() const {
    const std::string text = content();
    return text.substr(0, kBefore.size()) == kBefore ? text.substr(kBefore.size())
                                                     : "(the line before is gone) " + text;
  }

 private:
  test::TempDir tmp_;
  std::string path_;
  int fd_;
  platform::FdWriter writer_;
  std::optional<platform::UndoableOutput> out_;
};

// As Streamed, printed to a file while it arrives; `pause` after each piece paces the sender.
std::string StreamedToFile(std::string_view document, size_t piece, std::optional<uint64_t> expect,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  RedirectedFile file;
  JSONStream stream(&file.out());
  if (expect) {
    stream.Expect(*expect);
  }
  for (size_t at = 0; at < document.size(); at += piece) {
    EXPECT_TRUE(stream.Write(document.substr(at, piece)));
    std::this_thread::sleep_for(pause);
  }
  Result<void> printed = stream.Print(file.writer());
  return printed ? file.Printed() : "error: " + printed.error().message();
}

TEST(JSONStreamTest, PrintsWhatJSONPrintsForTheWhole) {
  for (const Document& document : Documents()) {
    const std::string expected = Whole(document.text);
    for (const Announcement& announcement : kAnnouncements) {
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4093}, size_t{65536}, size_t{1} << 21}) {
        if (piece == 1 && document.text.size() > (64 << 10)) {
          continue;  // byte by byte only for the small ones: the 7s cut as finely, and faster
        }
        EXPECT_TRUE(Same(Streamed(document.text, piece, announcement.expect(document.text.size())),
                         expected))
            << document.name << ", " << announcement.name << ", in pieces of " << piece;
      }
    }
  }
}

TEST(JSONStreamTest, PrintedToAFileWhileItArrivesTheOutputIsTheSame) {
  // Fast, the sender outruns the second thread; paced, the re-indented text is written out while
  // the document still arrives, and a document that turns out not to be JSON is rebuilt from
  // what was written and read back.
  for (const Document& document : Documents()) {
    const std::string expected = Whole(document.text);
    for (const Announcement& announcement : {kAnnouncements[0], kAnnouncements[1]}) {
      for (size_t piece : {size_t{4093}, size_t{65536}}) {
        EXPECT_TRUE(
            Same(StreamedToFile(document.text, piece, announcement.expect(document.text.size())),
                 expected))
            << document.name << ", " << announcement.name << ", in pieces of " << piece;
      }
    }
  }
  for (const Document& document : CompactDocuments()) {
    for (const Announcement& announcement : {kAnnouncements[0], kAnnouncements[1]}) {
      EXPECT_TRUE(Same(
          StreamedToFile(document.text, size_t{256} << 10,
                         announcement.expect(document.text.size()), std::chrono::milliseconds(1)),
          Whole(document.text)))
          << document.name << ", " << announcement.name;
    }
  }
}

// Re-indented in parts on several threads when the second thread falls behind (forced here
// with small parts, so that it happens on any machine), and written by a thread of its own
// into a file: the same bytes.
TEST(JSONStreamTest, ReindentedInPartsTheOutputIsTheSame) {
  json::detail::PartedIndent::ShapeForTests({{4, 4096}});
  for (const Document& document : CompactDocuments()) {
    const std::string expected = Whole(document.text);
    for (const Announcement& announcement : {kAnnouncements[0], kAnnouncements[1]}) {
      const std::optional<uint64_t> expect = announcement.expect(document.text.size());
      EXPECT_TRUE(Same(Streamed(document.text, size_t{65536}, expect), expected))
          << document.name << ", " << announcement.name;
      EXPECT_TRUE(Same(StreamedToFile(document.text, size_t{65536}, expect), expected))
          << document.name << ", " << announcement.name << ", into a file";
    }
  }
  json::detail::PartedIndent::ShapeForTests(std::nullopt);
}

TEST(JSONStreamTest, AFileIsLeftAsItWasWhenTheDocumentIsNotPrinted) {
  // Dropped once part of it is in the file, the document is taken back out of it.
  const std::string compact = Compacted(Records((size_t{3} << 20) / kRecord.size()));
  RedirectedFile file;
  {
    JSONStream stream(&file.out());
    stream.Expect(compact.size());
    size_t at = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (file.size() == RedirectedFile::kBefore.size() && at < compact.size() &&
           std::chrono::steady_clock::now() < give_up) {
      ASSERT_TRUE(stream.Write(std::string_view(compact).substr(at, 65536)));
      at += 65536;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(file.size(), RedirectedFile::kBefore.size()) << "nothing was written early";
    ASSERT_LT(at, compact.size()) << "written early only at the end";
  }
  EXPECT_EQ(file.content(), RedirectedFile::kBefore);
}

TEST(JSONStreamTest, ForgetsWhatItReindentedWithoutChangingTheOutput) {
  // At the pace of a network rather than of memcpy, the second thread keeps up, and the bytes
  // it re-indented leave the windows: the raw text printed for a document that turns out not
  // to be JSON is then rebuilt from the re-indented part.
  for (const Document& document : CompactDocuments()) {
    const std::string expected = Whole(document.text);
    for (bool announced : {false, true}) {
      JSONStream stream;
      if (announced) {
        stream.Expect(document.text.size());
      }
      constexpr size_t kPiece = size_t{256} << 10;
      for (size_t at = 0; at < document.text.size(); at += kPiece) {
        ASSERT_TRUE(stream.Write(std::string_view(document.text).substr(at, kPiece)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      StringWriter out;
      EXPECT_TRUE(Same(Outcome(stream.Print(out), out), expected))
          << document.name << (announced ? ", announced" : ", unannounced");
    }
  }
}

TEST(JSONStreamTest, ASenderFasterThanTheSecondThreadIsHeldBack) {
  // Written as fast as memory copies, the document outruns the second thread, and the windows
  // stop growing while it catches up; the output is the same. Text that cannot be rebuilt
  // (white space in front) must be kept whole: there the windows grow all the same.
  const std::string compact = Compacted(Records((size_t{6} << 20) / kRecord.size()));
  for (const std::string& document :
       {compact, compact.substr(0, compact.size() - 1) + "x", " " + compact}) {
    const std::string expected = Whole(document);
    for (bool announced : {false, true}) {
      EXPECT_TRUE(
          Same(Streamed(document, 65536,
                        announced ? std::optional<uint64_t>(document.size()) : std::nullopt),
               expected))
          << (announced ? "announced" : "unannounced");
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
