// Result printing, the error envelope and exit codes.
#include "output/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_limits.h"

namespace corvane::output {
namespace {

// Records each write separately, and can fail them all.
class RecordingWriter final : public Writer {
 public:
  explicit RecordingWriter(bool fail = false) : fail_(fail) {}
  Result<void> Write(std::string_view bytes) override {
    // The bytes are recorded before the failure check, so a write that fails still shows up in
    // `writes`; an empty `writes` therefore proves that nothing was even attempted.
    writes.emplace_back(bytes);
    if (fail_) {
      return Fail("write /dev/stdout: broken pipe");
    }
    return {};
  }
  // Joins the writes, so a test that compares `text()` does not care how the output was split.
  // Tests that need a single write check `writes.size()` instead.
  std::string text() const {
    std::string all;
    for (const std::string& w : writes) {
      all += w;
    }
    return all;
  }
  std::vector<std::string> writes;

 private:
  bool fail_;
};

// An empty object stays `{}` on one line while a filled array is opened up, and one newline is
// added after the value.
TEST(JSONTest, ReindentsInOneWrite) {
  RecordingWriter out;
  ASSERT_TRUE(JSON(out, R"({"id":"c1","tags":["a"],"meta":{}})"));
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0],
            "{\n  \"id\": \"c1\",\n  \"tags\": [\n    \"a\"\n  ],\n  \"meta\": {}\n}\n");
}

// The newline of the input is copied behind the value and the usual final newline still follows,
// hence the two at the end.
TEST(JSONTest, WhiteSpaceAfterTheValueIsKept) {
  RecordingWriter out;
  ASSERT_TRUE(JSON(out, "[1]\n"));
  EXPECT_EQ(out.text(), "[\n  1\n]\n\n");
}

TEST(JSONTest, WhiteSpaceOnlyPrintsNothing) {
  // Blankness is judged by a wider set than JSON's own four characters: vertical tab, form feed
  // and Unicode spaces count too. The no-break space before `{}` in the next test, by contrast,
  // makes the document invalid JSON.
  for (std::string_view document : {"", " \n\t\r", "\v\f", "\u00A0\u3000\u2028\u0085 "}) {
    RecordingWriter out;
    ASSERT_TRUE(JSON(out, document));
    EXPECT_TRUE(out.writes.empty()) << testing::PrintToString(std::string(document));
  }
}

TEST(JSONTest, AnythingButOneValuePrintsUnchanged) {
  const std::string cases[] = {
      "{} {}",
      "[1] [2]\n",
      "not json",
      "{\n  \"version\": \"dev\\x01\"\n}",  // %q output with an escape that JSON lacks
      "\u00A0{}",                           // a no-break space is not JSON white space
  };
  // The fallback appends its newline even when the document already ends in one, so `[1] [2]\n`
  // goes out with two.
  for (const std::string& document : cases) {
    RecordingWriter out;
    ASSERT_TRUE(JSON(out, document));
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0], document + "\n");
  }
}

TEST(JSONTest, ReturnsTheWriteError) {
  RecordingWriter out(/*fail=*/true);
  auto result = JSON(out, "{}");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "write /dev/stdout: broken pipe");
  // The second recorder takes the route for text that is not JSON, which must hand back the write
  // error just as the pretty-printing route does.
  RecordingWriter raw(/*fail=*/true);
  EXPECT_FALSE(JSON(raw, "not json"));
}

TEST(EmitErrorTest, PlainFailureGivesMessageOnlyEnvelope) {
  RecordingWriter out;
  EXPECT_EQ(EmitError(out, Error("unknown command \"x\" for \"corvane\"\nRun 'corvane --help'")),
            1);
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0],
            "{\n"
            "  \"error\": {\n"
            "    \"message\": \"unknown command \\\"x\\\" for \\\"corvane\\\"\\nRun 'corvane "
            "--help'\"\n"
            "  }\n"
            "}\n");
}

// With a JSON body, the error's own message "no such case" is not printed; the body is reindented
// in its place, and only the status still matters, for exit code 4.
TEST(EmitErrorTest, APIErrorWithJSONBodyPrintsTheBody) {
  RecordingWriter out;
  Error error(APIError{404, "not_found", "no such case", "{\"error\":{\"code\":\"not_found\"}}"});
  EXPECT_EQ(EmitError(out, error), 4);
  EXPECT_EQ(out.text(), "{\n  \"error\": {\n    \"code\": \"not_found\"\n  }\n}\n");
}

TEST(EmitErrorTest, APIErrorWithoutJSONBodyGivesEnvelope) {
  struct Case {
    APIError api;
    int code;
    std::string text;
  };
  // The bodies are empty, HTML, blank and cut-off JSON, and each leads to the envelope. An empty
  // code leaves out the `code` member, an empty message becomes "request failed", and the HTTP
  // status is appended in either case.
  const Case cases[] = {
      {{502, "", "", ""},
       1,
       "{\n  \"error\": {\n    \"status\": 502,\n    \"message\": \"request failed (HTTP 502)\"\n"
       "  }\n}\n"},
      {{422, "", "", "<html><body>Unprocessable</body></html>"},
       5,
       "{\n  \"error\": {\n    \"status\": 422,\n    \"message\": \"request failed (HTTP 422)\"\n"
       "  }\n}\n"},
      {{401, "", "", " \n "},
       3,
       "{\n  \"error\": {\n    \"status\": 401,\n    \"message\": \"request failed (HTTP 401)\"\n"
       "  }\n}\n"},
      {{403, "denied", "a <b> & c", "{truncated"},
       3,
       "{\n  \"error\": {\n    \"status\": 403,\n    \"code\": \"denied\",\n"
       "    \"message\": \"a \\u003cb\\u003e \\u0026 c (HTTP 403)\"\n  }\n}\n"},
  };
  for (const Case& c : cases) {
    RecordingWriter out;
    EXPECT_EQ(EmitError(out, Error(c.api)), c.code) << c.api.StatusCode;
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0], c.text);
  }
}

TEST(EmitErrorTest, WrappedAPIErrorIsReportedAsItself) {
  Error api(APIError{404, "", "", ""});
  // The outer text about the unreachable host must not reach the output: the API error inside the
  // wrapper supplies both the envelope and the exit code.
  Error wrapped = Error::Wrap("could not reach http://x: " + api.message(), api);
  RecordingWriter out;
  EXPECT_EQ(EmitError(out, wrapped), 4);
  EXPECT_EQ(out.text(),
            "{\n  \"error\": {\n    \"status\": 404,\n    \"message\": \"request failed (HTTP "
            "404)\"\n  }\n}\n");
}

TEST(EmitErrorTest, WriteErrorsDoNotChangeTheExitCode) {
  RecordingWriter out(/*fail=*/true);
  // The `{}` body goes through JSON printing and "boom" through the envelope, so both output
  // routes are seen to fail without disturbing codes 5 and 1.
  EXPECT_EQ(EmitError(out, Error(APIError{400, "", "", "{}"})), 5);
  EXPECT_EQ(EmitError(out, Error("boom")), 1);
}

TEST(WriteEnvelopeTest, EscapesControlAndInvalidBytes) {
  RecordingWriter out;
  writeEnvelope(out, 0, "", "tab\there \x01 \xFF \u2028");
  EXPECT_EQ(out.text(),
            "{\n  \"error\": {\n    \"message\": \"tab\\there \\u0001 \\ufffd \\u2028\"\n  }\n}\n");
}

TEST(ExitForStatusTest, Table) {
  // Conflicts, server errors, redirects and 0 share the general code 1; just the five statuses
  // listed first have codes of their own.
  const std::pair<int64_t, int> cases[] = {{400, 5}, {422, 5}, {401, 3}, {403, 3}, {404, 4},
                                           {409, 1}, {500, 1}, {502, 1}, {0, 1},   {302, 1}};
  for (auto [status, code] : cases) {
    EXPECT_EQ(exitForStatus(status), code) << status;
  }
}

}  // namespace
}  // namespace corvane::output

namespace corvane::output {
namespace {

TEST(JSONTest, ADocumentWhosePrettyCopyDoesNotFitIsAnError) {
  if (test::kNoAddressSpaceLimit != nullptr) {
    GTEST_SKIP() << test::kNoAddressSpaceLimit;
  }
  // Built before the limit applies. It is 48 MiB of letters plus two quotes, 50331650 bytes, so
  // the input exists already and the pretty copy is what fails to fit.
  const std::string document = "\"" + std::string(size_t{48} << 20, 'a') + "\"";
  APIError api;
  api.StatusCode = 404;
  api.Body = document;
  RecordingWriter out;
  RecordingWriter err;
  Result<void> printed;
  int exit = 0;
  {
    // The limit object lives for this block alone, so the strings that the checks below build are
    // allocated after it is gone.
    test::AddressSpaceLimit limit(size_t{64} << 20);  // the copy would take 96 MiB
    printed = JSON(out, document);
    exit = EmitError(err, Error(api));
  }
  const std::string too_big = "not enough memory to pretty-print a document of " +
                              std::to_string(document.size()) + " bytes";
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().message(), too_big);
  EXPECT_TRUE(out.writes.empty());
  // The error body could not be printed: the envelope takes its place, with the status's code.
  EXPECT_EQ(exit, 4);
  EXPECT_EQ(err.text(),
            "{\n  \"error\": {\n    \"status\": 404,\n    \"message\": \"request failed "
            "(HTTP 404): " +
                too_big + "\"\n  }\n}\n");
}

TEST(JSONStreamTest, ADocumentWhosePrettyCopyDoesNotFitIsJSONsError) {
  if (test::kNoAddressSpaceLimit != nullptr) {
    GTEST_SKIP() << test::kNoAddressSpaceLimit;
  }
  const std::string document = "\"" + std::string(size_t{48} << 20, 'a') + "\"";
  const std::string too_big = "not enough memory to pretty-print a document of " +
                              std::to_string(document.size()) + " bytes";
  // The two quotes push the document past 48 MiB, so the loop makes 49 writes and the last carries
  // 2 bytes; `substr` clamps the final piece.
  constexpr size_t kPiece = size_t{1} << 20;
  // Announced, the room for both copies is asked for at once; unannounced, the copies grow
  // while the pieces arrive until one of them no longer fits.
  for (bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "length announced" : "length unknown");
    RecordingWriter out;
    Result<void> printed;
    {
      // Declared ahead of the limit, so the stream is created before it and destroyed after it.
      JSONStream stream;
      test::AddressSpaceLimit limit(size_t{64} << 20);  // the pretty copy would take 96 MiB
      if (announced) stream.Expect(document.size());
      for (size_t at = 0; at < document.size(); at += kPiece) {
        // A piece is accepted even once the pretty copy no longer fits: the failure is held back
        // until `Print`, which reports it without writing anything.
        ASSERT_TRUE(stream.Write(std::string_view(document).substr(at, kPiece)));
      }
      printed = stream.Print(out);
    }
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().message(), too_big);
    EXPECT_TRUE(out.writes.empty());
  }
}

}  // namespace
}  // namespace corvane::output
