// The trace writer: prefixes on every line, the key masked wherever it would show, and bodies
// shown, cut or only counted.
#include "output/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::output {
namespace {

// Runs TraceWriter through the stages of a request (Started, Head, Body, Ended) and compares the
// text it leaves in a StringWriter. Sent lines begin with ">", received ones with "<", and the
// writer's own remarks with "*". The key given to the constructor must come out as "***" in
// whatever stage it turns up. Bodies get the closest look, because they are both masked and cut,
// and the order of those two steps decides whether part of a key can show.
constexpr const char* kKey = "sk-trace-4f9a2c71";

// Splits at each newline and drops the newline itself. Text after the last newline is left out of
// the result but fails the test, and empty text gives no lines, as the "empty" body case expects.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the last line has no end: " << text;
  return lines;
}

TEST(TraceWriterTest, PrefixesEveryLineAndMasksCredentials) {
  StringWriter out;
  TraceWriter trace(out, kKey);
  trace.Started("GET", std::string("http://127.0.0.1:9/api/v1/public/me?k=") + kKey);
  // The sent head arrives as one block and the received head line by line; both must give one
  // prefixed line each, with a bare prefix for the blank line that ends the head. A credential
  // keeps its scheme word ("Bearer ***"), but a value of a single word is masked whole.
  trace.Head(Direction::kSent,
             std::string("GET /api/v1/public/me HTTP/1.1\r\nHost: 127.0.0.1:9\r\n"
                         "Authorization: Bearer ") +
                 kKey +
                 "\r\nproxy-authorization:   Basic dXNlcjpwYXNz\r\nAuthorization: opaque\r\n"
                 "X-Echo: " +
                 kKey + "\r\n\r\n");
  trace.Head(Direction::kReceived, "HTTP/1.1 200 OK\r\n");
  trace.Head(Direction::kReceived, "Set-Thing: a\x1b[2Jb");
  // A control shows as \x and its code whether it came as the UTF-8 pair c2 9b or the lone byte
  // 9d. The euro sign holds the byte 82, in the same range, yet stays because it is part of a
  // valid character.
  trace.Head(Direction::kReceived,
             "Set-C1: a\xc2\x9b"
             "2Jb\x9d"
             "0;t\x07 \xe2\x82\xac \xc2\xa0.");
  trace.Head(Direction::kReceived, "");
  EXPECT_EQ(Lines(out.text()), (std::vector<std::string>{
                                   "* GET http://127.0.0.1:9/api/v1/public/me?k=***",
                                   "> GET /api/v1/public/me HTTP/1.1",
                                   "> Host: 127.0.0.1:9",
                                   "> Authorization: Bearer ***",
                                   "> proxy-authorization: Basic ***",
                                   "> Authorization: ***",
                                   "> X-Echo: ***",
                                   ">",
                                   "< HTTP/1.1 200 OK",
                                   "< Set-Thing: a\\x1b[2Jb",
                                   "< Set-C1: a\\x9b2Jb\\x9d0;t\\x07 \xe2\x82\xac \xc2\xa0.",
                                   "<",
                               }));
}

TEST(TraceWriterTest, ShowsJsonBodiesAndOnlyCountsOthers) {
  struct Case {
    const char* name;
    // Filled in as the full size, whether it is a file, and the bytes kept to show. For {100,
    // false, "[1]"} the size exceeds the 3 bytes kept, so a remark gives both numbers.
    TracedBody body;
    std::vector<std::string> lines;
  };
  const std::string json = R"({"name":"n","key":")" + std::string(kKey) + "\"}";
  for (const Case& c : std::vector<Case>{
           {"json", {json.size(), false, json}, {R"(< {"name":"n","key":"***"})"}},
           {"json cut short",
            {100, false, "[1]"},
            {"< [1]", "* body: 100 bytes, the first 3 shown"}},
           {"lines of json", {7, false, "[1,\r\n2]\n"}, {"< [1,", "< 2]"}},
           {"file", {1048576, true, ""}, {"* body: 1048576 bytes of a file, not shown"}},
           {"file with bytes", {3, true, "abc"}, {"* body: 3 bytes of a file, not shown"}},
           {"other", {1, false, ""}, {"* body: 1 byte, not JSON, not shown"}},
           {"empty", {0, false, ""}, {}},
       }) {
    StringWriter out;
    TraceWriter(out, kKey).Body(Direction::kReceived, c.body);
    EXPECT_EQ(Lines(out.text()), c.lines) << c.name;
  }
}

// With a limit of 4096, the body is 4091 x's, the 17-character key and 3000 y's. Masking first
// gives 4091 + 3 characters, leaving room for 2 y's; cutting first would leave "sk-tr" in view,
// too little for a search for the whole key to find.
TEST(TraceWriterTest, CutsLongBodiesAfterMasking) {
  // The key straddles the cut: masked first, it cannot show in part.
  std::string body = std::string(kTracedBodyBytes - 5, 'x') + kKey + std::string(3000, 'y');
  StringWriter out;
  TraceWriter(out, kKey).Body(Direction::kSent, {body.size() + 100, false, body});
  std::vector<std::string> lines = Lines(out.text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "> " + std::string(kTracedBodyBytes - 5, 'x') + "***" +
                          std::string(kTracedBodyBytes - (kTracedBodyBytes - 5) - 3, 'y'));
  // The total is the size stated for the body, 4091 + 17 + 3000 + 100 = 7208, not the length kept
  // or the length after masking.
  EXPECT_EQ(lines[1],
            "* body: " + std::to_string(body.size() + 100) + " bytes, the first 4096 shown");
  // Five characters are just what would fit before the cut if masking came second.
  EXPECT_EQ(out.text().find(std::string(kKey).substr(0, 5)), std::string::npos);
}

// The body kept for the trace is only its first part when the reply is long: a key cut short
// at its end must not show, in any spelling, wherever the cut falls. A body that repeats the
// key shrinks when masked, so that its end is what would be shown.
TEST(TraceWriterTest, NoPartOfTheKeyShowsWhateverTheCut) {
  const std::string key = "cvk_live_Q7vZp3Rw9Tn2Lm8Ks4Hd6Jf1Gb5Xc0Yt7Ue3Wa9Ni2Ro";
  std::string escaped;  // every character as a JSON escape
  std::string percent;  // every byte percent-encoded
  for (char c : key) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(c));
    escaped += unit;
    std::snprintf(unit, sizeof unit, "%%%02X", static_cast<unsigned>(c));
    percent += unit;
  }
  for (const std::string& spelling : {key, escaped, percent}) {
    std::string body = "[";
    while (body.size() < 3 * kTracedBodyBytes) body += "\"" + spelling + "\",";
    // One repeat is the spelling plus two quotes and a comma, and the loop tries two more cuts
    // than that, so the end falls at every place within a repeat. For the plain key of 53
    // characters, a repeat is 56 long and the cuts run from 8135 to 8192.
    for (size_t cut = 2 * kTracedBodyBytes - spelling.size() - 4; cut <= 2 * kTracedBodyBytes;
         ++cut) {
      StringWriter out;
      TraceWriter(out, key).Body(Direction::kReceived, {body.size(), false, body.substr(0, cut)});
      for (size_t at = 0; at + 6 <= spelling.size(); ++at) {
        ASSERT_EQ(out.text().find(spelling.substr(at, 6)), std::string::npos)
            << "cut at " << cut << ": " << out.text().substr(out.text().size() - 400);
      }
      // Without this, a trace that showed no body at all would pass the searches above.
      ASSERT_NE(out.text().find("\"***\""), std::string::npos);
    }
  }
}

TEST(TraceWriterTest, EndsWithTimingsBytesAndFailure) {
  StringWriter out;
  TraceWriter trace(out, kKey);
  using std::chrono::microseconds;
  // The durations are given in the order they are printed, and microseconds become milliseconds
  // with one decimal: 2345 gives 2.3 and 1234567 gives 1234.6. The empty last argument means no
  // failure, so no "failed" line follows.
  trace.Ended({microseconds(120), microseconds(450), microseconds(0), microseconds(2345),
               microseconds(1234567)},
              312, 1045, "");
  // A failed request still gets its times and bytes, all zero here, before the line with the
  // reason.
  trace.Ended({}, 0, 0, "connect: connection refused");
  EXPECT_EQ(Lines(out.text()),
            (std::vector<std::string>{
                "* times: name lookup 0.1 ms, connect 0.5 ms, TLS 0.0 ms, first byte 2.3 ms, "
                "total 1234.6 ms",
                "* bytes: sent 312, received 1045",
                "* times: name lookup 0.0 ms, connect 0.0 ms, TLS 0.0 ms, first byte 0.0 ms, "
                "total 0.0 ms",
                "* bytes: sent 0, received 0",
                "* failed: connect: connection refused",
            }));
}

}  // namespace
}  // namespace corvane::output
