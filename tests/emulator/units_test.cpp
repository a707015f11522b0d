// Parts of the emulator on their own: options, request helpers, timestamps, gzip, state file.
#include <fstream>
#include <sstream>

#include "emulator/clock.h"
#include "emulator/gzip.h"
#include "emulator/http_reply.h"
#include "emulator/options.h"
#include "emulator/state_file.h"
#include "emulator_fixture.h"
#include "support/temp_dir.h"

namespace corvane::emulator::testing {
namespace {

// Checks small parts of the emulator by calling them directly and comparing with fixed results.
// The tests for options, request helpers and error bodies are plain pairs of input and outcome,
// where a parser reports failure through a result that tests false. The clock and state file tests
// depend on the order of their steps, because each call changes what the next one sees: the clock
// must move past the last stamp it gave or observed, and a second write must replace the first.
TEST(OptionsTest, ReadsEveryOption) {
  // Both spellings of a value are mixed here on purpose: "--name value" as two arguments and
  // "--name=value" as one.
  auto line = ParseCommandLine(
      {"--host",      "0.0.0.0",     "--port=8080",    "--api-key", "k",
       "--state",     "/tmp/s.json", "--max-upload",   "512M",      "--max-body=1k",
       "--max-limit", "500",         "--download-ttl", "60",        "--no-gzip",
       "--seed",      "cases=10",    "--seed",         "cases=5",   "--seed-text-bytes",
       "30"});
  ASSERT_TRUE(line) << line.error().message();
  const Options& options = line->options;
  EXPECT_FALSE(line->help);
  EXPECT_EQ(options.host, "0.0.0.0");
  EXPECT_EQ(options.port, 8080);
  EXPECT_EQ(options.api_key, "k");
  EXPECT_EQ(options.state_path, std::filesystem::path("/tmp/s.json"));
  // The suffix is a power of two, so 512M is 512 * 2^20 = 536870912 bytes, and the lower-case "1k"
  // below is 1024.
  EXPECT_EQ(options.max_upload, uint64_t{512} << 20);
  EXPECT_EQ(options.max_body, 1024u);
  EXPECT_EQ(options.max_limit, 500u);
  EXPECT_EQ(options.download_ttl_seconds, 60);
  EXPECT_FALSE(options.gzip);
  // Repeating --seed for the same name adds the counts, 10 + 5 = 15, instead of keeping the last
  // one.
  EXPECT_EQ(options.seed.counts.at("cases"), 15u);
  EXPECT_EQ(options.seed.text_bytes, 30u);

  Options defaults = ParseCommandLine({})->options;
  EXPECT_EQ(defaults.host, "127.0.0.1");
  EXPECT_EQ(defaults.port, 0);
  // The cast matters: 2 << 30 is 2^31, which does not fit in a 32-bit int.
  EXPECT_EQ(defaults.max_upload, uint64_t{2} << 30);
  EXPECT_EQ(defaults.max_limit, 100u);
  EXPECT_TRUE(ParseCommandLine({"-h"})->help);
  // The digits alone fit in 64 bits, but times 2^30 they come to about 1.07e20, above the 64-bit
  // limit of about 1.8e19, so the size is refused and does not wrap.
  EXPECT_FALSE(ParseCommandLine({"--max-upload", "99999999999G"}));
}

TEST(HttpReplyTest, AcceptsGzip) {
  struct Case {
    const char* header;
    bool gzip;
  };
  // A weight of zero, however many decimals it has, refuses gzip, while 0.01 still accepts it.
  // "x-gzip2" contains the word but is another coding, so a substring search would fail here.
  const Case cases[] = {
      {"", false},
      {"gzip", true},
      {"GZIP", true},
      {"deflate, gzip", true},
      {"br;q=1.0, gzip;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"*", true},
      {"identity", false},
      {"x-gzip2", false},
      {"gzip;q=0.01", true},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    // The empty string stands for a request with no Accept-Encoding header at all, not for one
    // with an empty value.
    if (*c.header) {
      request.set_header("Accept-Encoding", c.header);
    }
    EXPECT_EQ(AcceptsGzip(request), c.gzip) << c.header;
  }
}

TEST(HttpReplyTest, PathSegments) {
  using Segments = std::vector<std::string>;
  EXPECT_EQ(PathSegments("/api/v1/public/cases?limit=1"),
            (Segments{"api", "v1", "public", "cases"}));
  // The path is split before it is decoded, so %2F ends up as a slash inside one segment and does
  // not start a new one.
  EXPECT_EQ(PathSegments("/files/a%2Fb%20c"), (Segments{"files", "a/b c"}));
  EXPECT_EQ(PathSegments("/x+y"), (Segments{"x+y"}));  // "+" is a space only in queries
  // Each slash opens a segment, even an empty one: "/" gives one and "/a/" gives two.
  EXPECT_EQ(PathSegments("/"), (Segments{""}));
  EXPECT_EQ(PathSegments("/a/"), (Segments{"a", ""}));
  EXPECT_FALSE(PathSegments("/a%2"));
  EXPECT_FALSE(PathSegments("/a%g0"));
  EXPECT_FALSE(PathSegments("a"));
  EXPECT_FALSE(PathSegments(""));
}

TEST(HttpReplyTest, ErrorBody) {
  EXPECT_EQ(ErrorBody("not_found", "no case with id \"x\""),
            R"({"error":{"code":"not_found","message":"no case with id \"x\""}})");
  // Text that is not UTF-8 still makes valid JSON.
  Json body = Json::parse(ErrorBody("c", "bad \xff byte"), nullptr, false);
  // With exceptions turned off, a failed parse gives a discarded value, which is not an object.
  EXPECT_TRUE(body.is_object());
}

TEST(ClockTest, TimestampsIncreaseAndReadBack) {
  Clock clock;
  std::string previous = clock.Now();
  // Many of these calls fall within the same microsecond, so the strict comparison holds only if
  // the clock steps past its previous stamp. Comparing as text works because the stamps have a
  // fixed width with the largest unit first.
  for (int i = 0; i < 1000; ++i) {
    std::string next = clock.Now();
    ASSERT_LT(previous, next);
    previous = next;
  }
  // The number is microseconds since the Unix epoch: 1136214245 seconds and 7 microseconds, padded
  // to six digits.
  EXPECT_EQ(FormatTimestamp(1136214245000007), "2006-01-02T15:04:05.000007Z");
  EXPECT_EQ(ParseTimestamp("2006-01-02T15:04:05.000007Z"), 1136214245000007);
  EXPECT_FALSE(ParseTimestamp("2006-01-02T15:04:05Z"));
  EXPECT_FALSE(ParseTimestamp("2006-01-02 15:04:05.000007Z"));
  // After a saved record from the future, new stamps come later still.
  clock.Observe("2999-01-01T00:00:00.000000Z");
  EXPECT_EQ(clock.Now(), "2999-01-01T00:00:00.000001Z");
}

TEST(GzipTest, StreamRoundTrips) {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += std::to_string(i) + ",";
  }
  std::string packed;
  ASSERT_TRUE(GzipCompress(text, packed));
  // The text is 588890 bytes, 488890 digits and 100000 commas, so the packed form must stay below
  // 294445.
  EXPECT_LT(packed.size(), text.size() / 2);
  httplib::detail::gzip_decompressor inflater;
  std::string unpacked;
  // The inflater hands out its output in pieces, and returning true asks it to go on.
  ASSERT_TRUE(inflater.decompress(packed.data(), packed.size(), [&](const char* data, size_t size) {
    unpacked.append(data, size);
    return true;
  }));
  EXPECT_EQ(unpacked, text);
}

TEST(StateFileTest, WritesAtomicallyWithPrivateMode) {
  test::TempDir dir;
  std::filesystem::path path = dir.Path("state.json");
  EXPECT_FALSE(ReadStateFile(path).value());  // missing is not an error
  ASSERT_TRUE(WriteStateFile(path, "first"));
  ASSERT_TRUE(WriteStateFile(path, "second"));
  EXPECT_EQ(ReadStateFile(path).value(), std::optional<std::string>("second"));
  EXPECT_EQ(test::FileMode(path), 0600u);
  // Counting the entries shows that neither write left a temporary file beside the target.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // A directory that does not exist: an error, nothing written.
  auto failed = WriteStateFile(dir.Path("missing/state.json"), "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("no such file or directory"), std::string::npos)
      << failed.error().message();
}

}  // namespace
}  // namespace corvane::emulator::testing
