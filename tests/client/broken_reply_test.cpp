// Replies no well-behaved server sends: clear errors, never a crash, never the API key.
#include <atomic>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client_fixture.h"
#include "support/raw_server.h"

namespace corvane::client {
namespace {

using test::RawServer;
using test::RecordedRequest;
using test::Reply;

// Answers the client with replies that break HTTP at different points and checks how each failure
// is worded. Fetch starts a raw server that sends the given bytes, makes one GET through a new
// client and leaves the request's URL in url_ for the expected message. It also checks that a
// failure's text does not contain the API key. Malformed heads are reported behind the method and
// URL, while a body that breaks off or cannot be decoded gives the cause alone.
class BrokenReplyTest : public ClientFixture {
 protected:
  // Sends one GET to a raw server answering `reply`; returns the result.
  Result<std::string> Fetch(const std::string& reply) {
    RawServer raw([reply](const std::string&) { return reply; });
    Client client = New(raw.url(), kKey, kLimit);
    auto result = client.Get("users", "me");
    // Each call starts its own server, so url_ describes the latest Fetch and must be read before
    // the next one.
    url_ = raw.url() + "/api/v1/public/users/me";
    if (!result) {
      EXPECT_EQ(result.error().message().find(kKey), std::string::npos);
    }
    return result;
  }
  std::string url_;
};

TEST_F(BrokenReplyTest, MalformedHeadsFailWithTheFrame) {
  const std::string replies[] = {
      "",                         // closed at once
      "HTTX/1.1 200 OK\r\n\r\n",  // not a status line
      "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nok",
      "HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 2\r\n\r\nok",
      "garbage\r\n\r\n",
  };
  for (const std::string& reply : replies) {
    auto result = Fetch(reply);
    ASSERT_FALSE(result) << reply;
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(result.error().message().rfind("Get \"" + url_ + "\": ", 0), 0u)
        << result.error().message();
  }
  auto nothing = Fetch("");
  EXPECT_EQ(nothing.error().message(),
            "Get \"" + url_ + "\": the server closed the connection without replying");
  auto no_colon = Fetch("HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(no_colon.error().message(),
            "Get \"" + url_ + "\": malformed HTTP response: header without colon");
}

// libcurl 7.88 unfolds a folded line at the start of a head onto the last header of the handle's
// previous reply, which it has freed by then: each exchange needs a handle of its own.
TEST_F(BrokenReplyTest, AFoldedLineStartingALaterHeadFailsCleanly) {
  std::atomic<int> served{0};
  RawServer raw([&served](const std::string&) -> std::string {
    // served++ yields the old count, so the second request gets the folded head; the first and
    // third get a well-formed one. The third must succeed on the same client, which shows that the
    // failure does not spoil it.
    if (served++ == 1) return "HTTP/1.1 200 OK\r\n X-Folded: x\r\nContent-Length: 2\r\n\r\nok";
    return "HTTP/1.1 200 OK\r\nX-A: a\r\nContent-Length: 2\r\n\r\nok";
  });
  Client client = New(raw.url(), kKey, kLimit);
  ASSERT_TRUE(client.Get("users", "me"));
  auto folded = client.Get("users", "me");
  ASSERT_FALSE(folded);
  const std::string url = raw.url() + "/api/v1/public/users/me";
  EXPECT_EQ(folded.error().message().rfind("Get \"" + url + "\": ", 0), 0u)
      << folded.error().message();
  EXPECT_TRUE(client.Get("users", "me"));
}

TEST_F(BrokenReplyTest, NulInAHeader) {
  // The explicit length carries the string past the NUL; built from the bare literal it would end
  // there.
  auto result =
      Fetch(std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 2\r\n\r\nok", 47));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Get \"" + url_ + "\": malformed HTTP response: nul byte in header");
}

TEST_F(BrokenReplyTest, ControlCharacterInLocation) {
  auto result = Fetch("HTTP/1.1 302 Found\r\nLocation: /a\x01z\r\nContent-Length: 0\r\n\r\n");
  ASSERT_FALSE(result);
  // The expected text is a raw string: \x01 in it is four visible characters, the escaped form of
  // the control byte the server sent.
  EXPECT_EQ(
      result.error().message(),
      "Get \"" + url_ +
          R"(": failed to parse Location header "/a\x01z": invalid control character in URL)");
}

TEST_F(BrokenReplyTest, BodyCutShortGivesTheCauseAlone) {
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(200, std::string(100, ' '));
    // The body is 100 bytes long and the connection closes after 10, which gives the 90 in the
    // message.
    reply.close_after = 10;
    return reply;
  });
  auto result = client_.List("cases", Query());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "unexpected EOF: transfer closed with 90 bytes remaining to read");

  // Also without Content-Length: a chunked body whose connection drops.
  auto chunked = Fetch("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
  // The chunk announces 5 bytes and the connection ends after "ab".
  ASSERT_FALSE(chunked);
  EXPECT_EQ(chunked.error().message().find("Get \""), std::string::npos)
      << chunked.error().message();
  auto bad_chunk =
      Fetch("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nok\r\n0\r\n\r\n");
  ASSERT_FALSE(bad_chunk);
  EXPECT_EQ(bad_chunk.error().message(),
            "illegal or missing hexadecimal sequence in chunked-encoding");
}

TEST_F(BrokenReplyTest, BodyUntilCloseIsAWholeBody) {
  // With neither Content-Length nor chunked encoding, the close itself marks the end of the body,
  // so it must not be reported as a truncation.
  auto result = Fetch("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "{\"a\":1}");
}

TEST_F(BrokenReplyTest, ServerHangingUpDuringAnUploadDoesNotKillTheProcess) {
  RawServer raw([](const std::string&) { return std::string(); }, RawServer::Body::kLeaveUnread);
  Client client = New(raw.url(), kKey, kLimit);
  // 16 MiB is meant to be more than socket buffers absorb, so the client is still writing when the
  // server hangs up. On POSIX such a write raises SIGPIPE, which ends the process by default.
  std::string body(16 * 1024 * 1024, 'u');
  auto result = client.Create("files", body);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message().rfind("Post \"" + raw.url() + "/api/v1/public/files\": ", 0),
            0u)
      << result.error().message();
}

}  // namespace
}  // namespace corvane::client

namespace corvane::client {
namespace {

// A head as libcurl reads it decides where its body goes and whether a redirect is followed:
// a line of blanks folds into the field before it, a later line starting with "HTTP/" is a
// field, and the trailers of a chunked body are not a head. Each reply below answers the first
// request; a followed redirect goes to /next, which answers "2]".
TEST_F(BrokenReplyTest, AReplyIsReadUnderTheHeadLibcurlReadsIt) {
  struct Case {
    const char* name;
    std::string first;
    bool followed;
  };
  const Case cases[] = {
      {"a Location after a folded line",
       "HTTP/1.1 302 Found\r\nX-A: a\r\n \r\nLocation: /next\r\nContent-Length: 0\r\n\r\n", true},
      {"a Location before a field named HTTP/..",
       "HTTP/1.1 302 Found\r\nLocation: /next\r\nHTTP/1.1 200 OK:\r\nContent-Length: 0\r\n\r\n",
       true},
      // Followed, the 302's body and the next reply's would make one document, "[1,2]".
      {"a Location in the trailers",
       "HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[1,\r\n0\r\n"
       "HTTP/1.1 302 Found:\r\nLocation: /next\r\n\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first = c.first;
    RawServer raw([first](const std::string& head) -> std::string {
      if (head.starts_with("GET /next ")) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n2]";
      }
      return first;
    });
    Client client = New(raw.url(), kKey, kLimit);
    auto result = client.Get("users", "me");
    EXPECT_EQ(raw.heads().size(), c.followed ? 2u : 1u);
    if (c.followed) {
      EXPECT_EQ(result.value_or("(failed)"), "2]");
      continue;
    }
    ASSERT_FALSE(result) << *result;
    const APIError* api = FindAPIError(result.error());
    ASSERT_NE(api, nullptr) << result.error().message();
    EXPECT_EQ(api->StatusCode, 302);
    EXPECT_EQ(api->Body, "[1,");
  }
}

}  // namespace
}  // namespace corvane::client
