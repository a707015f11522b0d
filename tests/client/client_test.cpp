// The request core: URLs, headers, bodies and statuses as the service sees and sends them.
#include "client/client.h"

#include <gtest/gtest.h>

#include <set>

#include "client/api_error.h"
#include "client_fixture.h"

namespace corvane::client {
namespace {

using test::RecordedRequest;
using test::Reply;

// Runs a client against a fake server and checks both ends: what the server recorded of a request,
// and what the client made of the reply. SetUp installs a 200 answer for any request, and tests
// that need another reply install their own before they send. After a call, server_.last() gives
// the request just received, so it has to be read before the next one goes out. Failures are
// checked by their exact message where the client words it itself.
class RequestCoreTest : public ClientFixture {
 protected:
  void SetUp() override {
    server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"ok":true})"); });
  }
};

TEST_F(RequestCoreTest, NewTrimsEveryTrailingSlashAndKeepsAPath) {
  // Trimming stops at the first character that is not a slash, so the two after "http:" survive,
  // while a base of slashes alone shrinks to "".
  EXPECT_EQ(New("http://h.test///", "k", kLimit).baseURL(), "http://h.test");
  EXPECT_EQ(New("http://h.test/base/", "k", kLimit).baseURL(), "http://h.test/base");
  EXPECT_EQ(New("///", "k", kLimit).baseURL(), "");

  // The API path is appended to the trimmed base, so the path of the base stays in front and no
  // double slash appears.
  Client prefixed = New(server_.url() + "/base//", kKey, kLimit);
  ASSERT_TRUE(prefixed.List("cases", Query()));
  EXPECT_EQ(server_.last().target, "/base/api/v1/public/cases");
}

TEST_F(RequestCoreTest, ListSendsTheQueryAndExactlyTheHeadersAskedFor) {
  Query query;
  // Set before limit but expected after it: the query goes out sorted by key. In a query a blank
  // becomes "+", and "&" must become %26 or it would start a new parameter.
  query.Set("space_id", "a b&c");
  query.Set("limit", "20");
  auto body = client_.List("cases", query);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, R"({"ok":true})");

  RecordedRequest request = server_.last();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/v1/public/cases?limit=20&space_id=a+b%26c");
  EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("Accept-Encoding"), "gzip");
  // Comparing the whole set of names catches headers that the checks above would miss, such as a
  // User-Agent sent although none was set.
  std::set<std::string> names;
  for (const auto& header : request.headers) names.insert(header.first);
  EXPECT_EQ(names, (std::set<std::string>{"Accept", "Accept-Encoding", "Authorization", "Host"}));
}

TEST_F(RequestCoreTest, TheUserAgentGoesWithEveryRequestOnceSet) {
  // Set once on the client, then checked on a read, a write, a file upload and a download from a
  // full URL, in case one of them builds its headers in another way.
  client_.SetUserAgent("probe/1.2.3");
  ASSERT_TRUE(client_.List("cases", Query()));
  EXPECT_EQ(server_.last().Header("User-Agent"), "probe/1.2.3");
  ASSERT_TRUE(client_.Create("cases", "{}"));
  EXPECT_EQ(server_.last().Header("User-Agent"), "probe/1.2.3");
  // An upload needs a real file on disk, so this takes one from the source tree.
  ASSERT_TRUE(client_.Upload("files", CORVANE_SOURCE_DIR "/NEWS", {}));
  EXPECT_EQ(server_.last().Header("User-Agent"), "probe/1.2.3");
  StringWriter download;
  ASSERT_TRUE(client_.FetchTo(server_.url() + "/blob", download));
  EXPECT_EQ(server_.last().Header("User-Agent"), "probe/1.2.3");
  // An empty value takes the header away again; it is not sent as an empty header.
  client_.SetUserAgent("");
  ASSERT_TRUE(client_.List("cases", Query()));
  EXPECT_FALSE(server_.last().HasHeader("User-Agent"));
}

TEST_F(RequestCoreTest, EmptyQueryAddsNoQuestionMark) {
  ASSERT_TRUE(client_.List("cases", Query()));
  EXPECT_EQ(server_.last().target, "/api/v1/public/cases");
  ASSERT_TRUE(client_.Do({"GET", "/users/me"}));
  EXPECT_EQ(server_.last().target, "/api/v1/public/users/me");
}

TEST_F(RequestCoreTest, IdentifiersStayOneSegmentAndReachTheServerAsBuilt) {
  struct Case {
    const char* id;
    const char* target;
  };
  // A slash must become %2F, or the id would turn into two segments. A blank is %20 here, not the
  // "+" of a query, while ":" and "@" may stand as they are in a segment. "..." and ".a." are
  // ordinary names, since only "." and ".." have a meaning of their own in a path.
  const Case cases[] = {
      {"a/b c", "/api/v1/public/cases/a%2Fb%20c"}, {"x:y@z", "/api/v1/public/cases/x:y@z"},
      {"é", "/api/v1/public/cases/%C3%A9"},        {"...", "/api/v1/public/cases/..."},
      {".a.", "/api/v1/public/cases/.a."},         {"50%?#", "/api/v1/public/cases/50%25%3F%23"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(client_.Get("cases", c.id)) << c.id;
    EXPECT_EQ(server_.last().target, c.target) << c.id;
  }
}

// "" would address the collection, "." and ".." the collection or its parent once resolved.
TEST_F(RequestCoreTest, IdsThatAddressAnotherPathSendNothing) {
  for (const char* id : {"", ".", ".."}) {
    const std::string message = std::string("invalid id \"") + id + "\"";
    Result<std::string> get = client_.Get("cases", id);
    ASSERT_FALSE(get) << id;
    EXPECT_EQ(get.error().message(), message);
    Result<std::string> update = client_.Update("cases", id, "{}");
    ASSERT_FALSE(update) << id;
    EXPECT_EQ(update.error().message(), message);
    Result<std::string> removal = client_.Delete("cases", id);
    ASSERT_FALSE(removal) << id;
    EXPECT_EQ(removal.error().message(), message);
    StringWriter reply;
    // The variant that writes the reply to a writer has to refuse the same ids with the same
    // message.
    Result<void> streamed_get = client_.GetInto("cases", id, reply);
    ASSERT_FALSE(streamed_get) << id;
    EXPECT_EQ(streamed_get.error().message(), message);
  }
  // Nothing recorded after twelve calls shows that the id is checked before a request is sent, not
  // turned down by the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RequestCoreTest, WritesSendTheirBodiesAsGiven) {
  ASSERT_TRUE(client_.Create("cases", R"({"title":"x"})"));
  RecordedRequest create = server_.last();
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.target, "/api/v1/public/cases");
  EXPECT_EQ(create.body, R"({"title":"x"})");
  EXPECT_EQ(create.Header("Content-Type"), "application/json");
  // The body {"title":"x"} is 13 bytes long.
  EXPECT_EQ(create.Header("Content-Length"), "13");

  // The client does not parse the body: text that is not JSON goes out unchanged and is still
  // labelled application/json.
  ASSERT_TRUE(client_.Update("cases", "c 1", "not json at all"));
  RecordedRequest update = server_.last();
  EXPECT_EQ(update.method, "PATCH");
  EXPECT_EQ(update.target, "/api/v1/public/cases/c%201");
  EXPECT_EQ(update.body, "not json at all");
  EXPECT_EQ(update.Header("Content-Type"), "application/json");

  ASSERT_TRUE(client_.Delete("cases", "c1"));
  RecordedRequest del = server_.last();
  EXPECT_EQ(del.method, "DELETE");
  EXPECT_EQ(del.target, "/api/v1/public/cases/c1");
  EXPECT_FALSE(del.HasHeader("Content-Type"));
  EXPECT_EQ(del.body_size, 0u);

  // An empty body is still announced with a length of 0, unlike the delete above, which has no
  // content type either.
  ASSERT_TRUE(client_.Create("cases", ""));
  EXPECT_EQ(server_.last().Header("Content-Length"), "0");
}

TEST_F(RequestCoreTest, LargeBodiesGoOutAtOnceAndIntact) {
  std::string body(3 * 1024 * 1024, 'x');
  // A NUL in the middle shows that the body is sent by its length and not as a C string.
  body[12345] = '\0';
  ASSERT_TRUE(client_.Create("notes", body));
  RecordedRequest request = server_.last();
  // libcurl by itself adds "Expect: 100-continue" to large uploads and then waits for the server's
  // go-ahead, which would delay the body.
  EXPECT_FALSE(request.HasHeader("Expect"));
  EXPECT_EQ(request.body, body);
}

TEST_F(RequestCoreTest, EmptySuccessIsNotAnError) {
  server_.OnAny([](const RecordedRequest&) { return Reply::Plain(204); });
  auto body = client_.Delete("cases", "c1");
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, "");
}

TEST_F(RequestCoreTest, StatusesOutsideTwoHundredsAreAPIErrors) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    std::string message;
    std::string text;
  };
  // Code and message are taken from the JSON body as far as they are there; without a message the
  // text falls back to "request failed", even when a code was found. The binary body is given with
  // its length of 6 because the NUL inside would otherwise cut it to 2 bytes. A 302 without a
  // Location cannot be followed, so it ends as an error like the rest.
  const Case cases[] = {
      {404, R"({"error":{"code":"C","message":"M"}})", "C", "M", "M (HTTP 404)"},
      {500, "<html>oops</html>", "", "", "request failed (HTTP 500)"},
      {400, R"({"error":{"code":"bad"}})", "bad", "", "request failed (HTTP 400)"},
      {502, std::string("\xff\xfe\0bin", 6), "", "", "request failed (HTTP 502)"},
      {300, "", "", "", "request failed (HTTP 300)"},
      {304, "", "", "", "request failed (HTTP 304)"},
      {302, "no location here", "", "", "request failed (HTTP 302)"},
  };
  for (const Case& c : cases) {
    server_.OnAny([&c](const RecordedRequest&) { return Reply::Plain(c.status, c.body); });
    auto result = client_.Get("users", "me");
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error().message(), c.text);
    const APIError* api = FindAPIError(result.error());
    ASSERT_NE(api, nullptr) << c.status;
    EXPECT_EQ(api->StatusCode, c.status);
    EXPECT_EQ(api->Code, c.code);
    EXPECT_EQ(api->Message, c.message);
    // The raw body is kept in the error even when nothing could be read from it.
    EXPECT_EQ(api->Body, c.body);
  }
}

TEST_F(RequestCoreTest, RepliesWithBinaryBytesComeBackUntouched) {
  // C3 28 is not valid UTF-8, and the NUL sits at the eleventh of the 16 bytes, so decoding the
  // reply or treating it as a C string would change it.
  const std::string bytes("{\"a\":\"\xc3\x28\"}\0tail\xff", 16);
  server_.OnAny([&bytes](const RecordedRequest&) { return Reply::Plain(200, bytes); });
  auto body = client_.Get("files", "f");
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, bytes);
}

TEST_F(RequestCoreTest, GzipIsAskedForAndUndone) {
  const std::string json = R"({"data":[)" + std::string(5000, ' ') + "]}";
  server_.On("GET", "/api/v1/public/cases", [&json](const RecordedRequest&) {
    Reply reply = Reply::Json(200, json);
    reply.gzip = true;
    return reply;
  });
  // Error replies are compressed too, and must be unpacked before the code and message can be read
  // from them.
  server_.On("GET", "/api/v1/public/cases/x", [](const RecordedRequest&) {
    Reply reply = Reply::Json(404, R"({"error":{"code":"nf","message":"gone"}})");
    reply.gzip = true;
    return reply;
  });
  auto body = client_.List("cases", Query());
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(*body, json);
  auto missing = client_.Get("cases", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "gone (HTTP 404)");

  server_.On("GET", "/api/v1/public/cases", [](const RecordedRequest&) {
    Reply reply = Reply::Plain(200, "this is not gzip at all");
    // The header promises gzip for a body that is plain text. Only the start of the message is
    // compared, as the rest depends on how the decompression failed.
    reply.headers = {{"Content-Encoding", "gzip"}};
    return reply;
  });
  auto broken = client_.List("cases", Query());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message().rfind("decompressing the reply body: ", 0), 0u)
      << broken.error().message();
}

TEST_F(RequestCoreTest, SequentialRequestsShareOneConnection) {
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(client_.Get("cases", std::to_string(i))) << i;
  }
  std::set<std::string> connections;
  // Collecting the connection of each request in a set leaves one entry if the first connection
  // was kept open and used again for the other 999.
  for (const RecordedRequest& request : server_.requests()) connections.insert(request.connection);
  EXPECT_EQ(server_.requests().size(), 1000u);
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(RequestCoreTest, LargeRepliesAreReadIntoOneBufferOfTheAnnouncedSize) {
  constexpr uint64_t kSize = 50'000'000;  // not a power of two: growth would overshoot
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Plain(200);
    reply.filler = kSize;
    reply.chunk_size = 1 << 20;
    return reply;
  });
  // The point is the buffer, not the speed: a generous limit keeps a loaded machine from
  // turning this into a timeout.
  Client patient = New(server_.url(), kKey, std::chrono::seconds(120));
  auto body = patient.Get("files", "big");
  ASSERT_TRUE(body) << body.error().message();
  // Asserted rather than expected, because the last check reads the byte at kSize - 1.
  ASSERT_EQ(body->size(), kSize);
  // Equal capacity means one reservation of the announced size. A buffer that doubled through
  // powers of two would end at 67,108,864 bytes.
  EXPECT_EQ(body->capacity(), kSize);
  // The filler repeats the alphabet: 49,999,999 % 26 is 23, so the last byte is 'x'.
  EXPECT_EQ((*body)[kSize - 1], static_cast<char>('a' + (kSize - 1) % 26));
}

}  // namespace
}  // namespace corvane::client
