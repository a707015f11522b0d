// CORVANE_DEBUG=api: every exchange traced on standard error with prefixed lines and no API key,
// while standard output and the error envelope stay exactly as without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// Splits at each newline and drops it. An unterminated tail is kept as a last line, while a final
// newline adds no empty one: "a\n\nb" gives "a", "" and "b", and so does "a\n\nb\n". Empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The bytes of file F1: JSON, yet a file's, so never shown.
constexpr std::string_view kFileBytes = R"({"file":"that looks like JSON"})";

// The whole line must match: a marker, a space and any text, or a bare < or >. A bare * is
// refused, and so is a line with a carriage return in its text, since the dot does not match one.
bool IsTraceLine(const std::string& line) {
  static const std::regex kTraced("([*<>] .*|[<>])");
  return std::regex_match(line, kTraced);
}

// Traced runs a command twice against the same server, so a handler set up here must answer a
// repeated request the same way.
class TraceE2E : public DataE2E {
 protected:
  // The record of file F1 points at /blob/F1, which redirects to the bytes.
  void ServeFile(int status = 200) {
    // With any status but 200 the record itself is the error and names no download URL, so a
    // command has nothing to follow to /blob/F1.
    server_.On("GET", Api("/files/F1"), [this, status](const RecordedRequest&) {
      if (status != 200) return Reply::Json(status, R"({"error":{"message":"no such file"}})");
      return Reply::Json(200,
                         R"({"id":"F1","download_url":")" + server_.url() + R"(/blob/F1?sig=x"})");
    });
    server_.On("GET", "/blob/F1",
               [](const RecordedRequest&) { return Reply::Redirect(302, "/blob/F1-bytes"); });
    server_.On("GET", "/blob/F1-bytes",
               [](const RecordedRequest&) { return Reply::Json(200, std::string(kFileBytes)); });
  }

  RunResult RunWith(const std::vector<std::string>& args, const std::string& debug) const {
    test::RunOptions options;
    options.args = args;
    options.env = sandbox_.Env(ServiceEnv());
    // Set after the sandbox environment is built, so it replaces any value from there. An empty
    // `debug` still sets the variable, to an empty value.
    options.env["CORVANE_DEBUG"] = debug;
    return test::RunProgram(CORVANE_BIN, options);
  }

  // Runs `args` with and without the trace; the trace goes before what stderr has without it,
  // and everything else is the same. Returns the trace lines.
  std::vector<std::string> Traced(const std::vector<std::string>& args) {
    RunResult plain = Run(args);
    RunResult traced = RunWith(args, "api");
    EXPECT_EQ(traced.exit, plain.exit);
    EXPECT_EQ(traced.out, plain.out);
    // EXPECT rather than ASSERT, here and above: a fatal assertion returns without a value, which
    // a function returning lines cannot do.
    EXPECT_TRUE(traced.err.ends_with(plain.err)) << traced.err;
    EXPECT_EQ(traced.err.find(kKey), std::string::npos) << traced.err;
    // What is left after cutting the plain run's standard error off the end is the trace: of 900
    // bytes with 50 in the plain run, the first 850.
    std::vector<std::string> lines =
        Lines(traced.err.substr(0, traced.err.size() - plain.err.size()));
    for (const std::string& line : lines) EXPECT_TRUE(IsTraceLine(line)) << line;
    return lines;
  }

  // Compares whole lines, so a longer line that merely contains `line` is not counted.
  static size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
  static bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&start](const std::string& line) { return line.starts_with(start); });
  }

  test::TempDir dir_;
};

TEST_F(TraceE2E, ADownloadTracesTheRecordTheRedirectAndTheBytesURL) {
  ServeFile();
  // Three exchanges follow: the record, /blob/F1 and, after its redirect, /blob/F1-bytes. The
  // counts of 3 below are one for each.
  std::vector<std::string> lines = Traced({"files", "download", "F1", "--out", dir_.Path("f")});
  const std::string base = server_.url();
  EXPECT_EQ(Count(lines, "* GET " + base + "/api/v1/public/files/F1"), 1u);
  EXPECT_EQ(Count(lines, "* GET " + base + "/blob/F1?sig=x"), 1u);
  EXPECT_EQ(Count(lines, "* GET " + base + "/blob/F1-bytes"), 1u);
  EXPECT_EQ(Count(lines, "> GET /api/v1/public/files/F1 HTTP/1.1"), 1u);
  EXPECT_EQ(Count(lines, "> Authorization: Bearer ***"), 1u);  // the download URLs get none
  EXPECT_EQ(Count(lines, "> Accept: application/json"), 1u);
  EXPECT_TRUE(HasLineStarting(lines, "< HTTP/1.1 302"));
  EXPECT_EQ(Count(lines, "< Location: /blob/F1-bytes"), 1u);
  // A bare < is the empty line that ends a reply's headers.
  EXPECT_EQ(Count(lines, "<"), 3u);
  // The file's 31 bytes are replaced by their count, although they are served as JSON just like
  // the record, whose body is shown.
  EXPECT_EQ(
      Count(lines, "* body: " + std::to_string(kFileBytes.size()) + " bytes of a file, not shown"),
      1u);
  // Only the start is compared, because the rest holds the fake server's own URL.
  EXPECT_TRUE(HasLineStarting(lines, R"(< {"id":"F1","download_url":)"));
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.starts_with("* times: name lookup "); }),
      3);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("* bytes: sent "); }),
            3);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("that looks like JSON"), std::string::npos)
        << "a file body shown: " << line;
  }
}

TEST_F(TraceE2E, RequestBodiesAndErrorRepliesAreShownAndTheEnvelopeStaysTheSame) {
  server_.On("POST", Api("/cases"), [](const RecordedRequest&) {
    return Reply::Json(422, R"({"error":{"code":"invalid","message":"title is required"}})");
  });
  // The body carries the API key in its note, so that masking is tested in a request body and not
  // just in the Authorization header.
  std::vector<std::string> lines =
      Traced({"cases", "create", "--data", std::string(R"({"title":"","note":")") + kKey + "\"}"});
  EXPECT_EQ(Count(lines, "* POST " + server_.url() + "/api/v1/public/cases"), 1u);
  EXPECT_EQ(Count(lines, "> Content-Type: application/json"), 1u);
  EXPECT_EQ(Count(lines, R"(> {"title":"","note":"***"})"), 1u);
  EXPECT_TRUE(HasLineStarting(lines, "< HTTP/1.1 422"));
  EXPECT_EQ(Count(lines, R"(< {"error":{"code":"invalid","message":"title is required"}})"), 1u);
}

TEST_F(TraceE2E, AnUploadBodyIsNeverShown) {
  server_.On("POST", Api("/files"),
             [](const RecordedRequest&) { return Reply::Json(201, R"({"id":"F2"})"); });
  // The content is valid JSON, so a trace that judged a body by its look alone would show it.
  test::WriteTestFile(dir_.Path("secret.txt"), std::string("{\"inside\":\"the file\"}"));
  std::vector<std::string> lines = Traced({"files", "upload", dir_.Path("secret.txt")});
  EXPECT_TRUE(HasLineStarting(lines, "* body: "));
  EXPECT_TRUE(HasLineStarting(lines, "> Content-Type: multipart/form-data; boundary="));
  EXPECT_EQ(Count(lines, R"(< {"id":"F2"})"), 1u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("the file"), std::string::npos) << line;
  }
}

TEST_F(TraceE2E, AFailedConnectionIsTracedWithItsCause) {
  // Traced cannot be used here, as its runs go to the fake server. This run needs an address that
  // refuses connections, so nothing may listen on port 1 of the loopback interface.
  test::RunOptions options;
  options.args = {"users", "me"};
  options.env = sandbox_.Env({{"CORVANE_BASE_URL", "http://127.0.0.1:1"},
                              {"CORVANE_API_KEY", kKey},
                              {"CORVANE_DEBUG", "api"}});
  RunResult traced = test::RunProgram(CORVANE_BIN, options);
  EXPECT_EQ(traced.exit, 1);
  // The envelope starts with a brace alone on its line, which no trace line can be, since each
  // begins with a marker. The match is at the newline ending the trace, so envelope + 1 is where
  // the envelope begins.
  size_t envelope = traced.err.find("\n{\n");
  ASSERT_NE(envelope, std::string::npos) << traced.err;
  std::vector<std::string> lines = Lines(traced.err.substr(0, envelope + 1));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "* GET http://127.0.0.1:1/api/v1/public/users/me");
  EXPECT_TRUE(HasLineStarting(lines, "* failed: ")) << traced.err;
  for (const std::string& line : lines) EXPECT_TRUE(IsTraceLine(line)) << line;
  EXPECT_NE(test::EnvelopeMessage(traced.err.substr(envelope + 1)).find("connection refused"),
            std::string::npos)
      << traced.err;
}

// The trace keeps only the first bytes of a long body, which may end inside the key: a reply
// that repeats a long key shrinks when masked, so that the cut key would show.
TEST_F(TraceE2E, ALongReplyShowsNoPartOfTheKeyAndNoControlCharacter) {
  const std::string key = "cvk_live_Q7vZp3Rw9Tn2Lm8Ks4Hd6Jf1Gb5Xc0Yt7Ue3Wa9Ni2Ro";
  // The literals are split because a hex escape takes every hex digit that follows: \x9b directly
  // before 2J would swallow the 2.
  std::string body =
      "{\"note\":\"a\\u001b[2J \xc2\x9b"
      "2J \xc2\x9d"
      "0;t\\u0007\",\"echo\":[";
  // The key has 53 characters, so 400 quoted copies with their commas take 22399 bytes, but only
  // 2399 once each is masked as ***.
  for (int i = 0; i < 400; ++i) body += (i == 0 ? "\"" : ",\"") + key + "\"";
  body += "]}";
  server_.On("GET", Api("/spaces/S1"), [&body](const RecordedRequest&) {
    Reply reply = Reply::Json(200, body);
    reply.headers.emplace_back("X-Note",
                               "a\x1b[2J \xc2\x9b"
                               "2J \x9d"
                               "0;t");
    return reply;
  });
  test::RunOptions options;
  options.args = {"spaces", "get", "S1"};
  options.env = sandbox_.Env(
      {{"CORVANE_BASE_URL", server_.url()}, {"CORVANE_API_KEY", key}, {"CORVANE_DEBUG", "api"}});
  RunResult traced = test::RunProgram(CORVANE_BIN, options);
  ASSERT_EQ(traced.exit, 0) << traced.err;
  // Slides a window of six characters over the key, 48 in all, so a leftover piece of six or more
  // is found wherever the key was cut.
  for (size_t at = 0; at + 6 <= key.size(); ++at) {
    ASSERT_EQ(traced.err.find(key.substr(at, 6)), std::string::npos) << traced.err;
  }
  std::vector<std::string> lines = Lines(traced.err);
  // The UTF-8 form and the lone byte of a C1 character come out alike, as \x and two digits.
  EXPECT_EQ(Count(lines, "< X-Note: a\\x1b[2J \\x9b2J \\x9d0;t"), 1u) << traced.err;
  EXPECT_TRUE(
      HasLineStarting(lines, R"(< {"note":"a\u001b[2J \x9b2J \x9d0;t\u0007","echo":["***",)"))
      << traced.err;
  // Only newlines and printable ASCII pass; a tab, a carriage return or a delete character would
  // fail too.
  for (char c : traced.err) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << static_cast<int>(byte);
  }
  // Standard output, a pipe, gets the document as it came.
  EXPECT_NE(traced.out.find("\xc2\x9b"
                            "2J \xc2\x9d"
                            "0;t"),
            std::string::npos);
}

TEST_F(TraceE2E, AnyOtherValueChangesNothing) {
  // The 404 makes both commands fail, so there is an error on standard error to compare as well as
  // the exit status.
  ServeFile(404);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"files", "download", "F1"}, {"files", "get", "F1"}}) {
    RunResult plain = Run(args);
    // The value must be exactly "api": another case, a trailing space or an empty value leaves the
    // trace off.
    for (const char* value : {"", "1", "API", "api ", "all", "http"}) {
      RunResult other = RunWith(args, value);
      EXPECT_EQ(other.exit, plain.exit) << value;
      EXPECT_EQ(other.out, plain.out) << value;
      EXPECT_EQ(other.err, plain.err) << value;
    }
  }
}

}  // namespace
}  // namespace corvane
