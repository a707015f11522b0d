// The observer: what the client tells of each exchange, of file transfers and of pages, and
// that it gathers nothing for an observer that wants nothing.
#include "client/observer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client_fixture.h"
#include "support/temp_dir.h"

namespace corvane::client {
namespace {

using test::RecordedRequest;
using test::Reply;

// Keeps every event as text, bodies and summaries as copies.
class RecordingObserver final : public Observer {
 public:
  struct Body {
    uint64_t size = 0;
    bool file = false;
    std::string shown;
  };

  bool WantsProgress() const override { return wants_progress; }
  bool WantsTrace() const override { return wants_trace; }
  void Transferred(uint64_t done, int64_t total) override { transfers.emplace_back(done, total); }
  void PageFetched(uint64_t pages, uint64_t items) override {
    pages_seen.emplace_back(pages, items);
  }
  void ExchangeStarted(std::string_view method, std::string_view url) override {
    events.push_back("start " + std::string(method) + " " + std::string(url));
  }
  void RequestSent(std::string_view head, const TracedBody& body) override {
    events.emplace_back("sent");
    heads.emplace_back(head);
    request_bodies.push_back(Copy(body));
  }
  void ReplyHeaderReceived(std::string_view line) override { reply_lines.emplace_back(line); }
  void ExchangeEnded(const TracedBody& body, const ExchangeSummary& summary) override {
    events.emplace_back("end");
    reply_bodies.push_back(Copy(body));
    summaries.push_back(summary);
  }

  bool wants_progress = true;
  bool wants_trace = true;
  std::vector<std::pair<uint64_t, int64_t>> transfers;
  std::vector<std::pair<uint64_t, uint64_t>> pages_seen;
  std::vector<std::string> events;
  std::vector<std::string> heads;
  std::vector<Body> request_bodies;
  std::vector<std::string> reply_lines;
  std::vector<Body> reply_bodies;
  std::vector<ExchangeSummary> summaries;

 private:
  static Body Copy(const TracedBody& body) {
    return {body.size, body.file, std::string(body.shown)};
  }
};

class ObserverTest : public ClientFixture {
 protected:
  // Every call of these tests tells the recording observer.
  Context Told() { return {.observer = &observer_}; }

  // Checks that `done` never goes back and ends at `total` of `total`.
  static void ExpectCountedUpTo(const std::vector<std::pair<uint64_t, int64_t>>& transfers,
                                uint64_t total) {
    ASSERT_FALSE(transfers.empty());
    for (size_t i = 1; i < transfers.size(); ++i) {
      EXPECT_LE(transfers[i - 1].first, transfers[i].first) << i;
    }
    EXPECT_EQ(transfers.back(), std::make_pair(total, static_cast<int64_t>(total)));
  }

  RecordingObserver observer_;
};

TEST_F(ObserverTest, AnExchangeIsToldInOrderWithItsJsonBodies) {
  server_.On("POST", "/api/v1/public/spaces", [](const RecordedRequest& request) {
    return Reply::Json(201, R"({"id":"s1","echo":)" + request.body + "}");
  });
  auto created = client_.Create("spaces", R"({"name":"x"})", Told());
  ASSERT_TRUE(created) << created.error().message();

  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"start POST " + server_.url() + "/api/v1/public/spaces",
                                      "sent", "end"}));
  ASSERT_EQ(observer_.heads.size(), 1u);
  const std::string& head = observer_.heads[0];
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /api/v1/public/spaces HTTP/1.1");
  // The head as sent: masking is the printer's business.
  EXPECT_NE(head.find(std::string("\r\nAuthorization: Bearer ") + kKey + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));
  EXPECT_EQ(observer_.request_bodies[0].shown, R"({"name":"x"})");
  EXPECT_EQ(observer_.request_bodies[0].size, 12u);
  EXPECT_FALSE(observer_.request_bodies[0].file);

  ASSERT_GE(observer_.reply_lines.size(), 3u);
  EXPECT_TRUE(observer_.reply_lines.front().starts_with("HTTP/1.1 201"))
      << observer_.reply_lines[0];
  EXPECT_EQ(observer_.reply_lines.back(), "");
  EXPECT_EQ(observer_.reply_bodies[0].shown, *created);
  EXPECT_EQ(observer_.reply_bodies[0].size, created->size());

  const ExchangeSummary& summary = observer_.summaries[0];
  EXPECT_EQ(summary.failure, "");
  EXPECT_GE(summary.bytes_sent, head.size() + 12);
  EXPECT_GT(summary.bytes_received, created->size());
  EXPECT_LE(summary.timings.first_byte, summary.timings.total);
  EXPECT_GT(summary.timings.total.count(), 0);
  EXPECT_TRUE(observer_.transfers.empty());  // API bodies are no file transfer
}

TEST_F(ObserverTest, LongJsonBodiesAreKeptInPartOnly) {
  const std::string items(20000, '1');
  server_.OnAny([&items](const RecordedRequest&) { return Reply::Json(200, "[" + items + "]"); });
  ASSERT_TRUE(client_.Get("spaces", "s1", Told()));
  ASSERT_EQ(observer_.reply_bodies.size(), 1u);
  EXPECT_EQ(observer_.reply_bodies[0].size, items.size() + 2);
  EXPECT_GT(observer_.reply_bodies[0].shown.size(), kTracedBodyBytes);
  EXPECT_LT(observer_.reply_bodies[0].shown.size(), items.size());
  EXPECT_EQ(observer_.reply_bodies[0].shown,
            ("[" + items).substr(0, observer_.reply_bodies[0].shown.size()));
}

TEST_F(ObserverTest, RedirectsAndDownloadsAreTracedButFileBodiesNeverShown) {
  const std::string json_bytes = R"({"looks":"like json"})";
  server_.On("GET", "/blobs/f1",
             [](const RecordedRequest&) { return Reply::Redirect(302, "/blobs/f1-real"); });
  server_.On("GET", "/blobs/f1-real",
             [&json_bytes](const RecordedRequest&) { return Reply::Json(200, json_bytes); });
  StringWriter out;
  ASSERT_TRUE(client_.FetchTo(server_.url() + "/blobs/f1", out, Told()));
  EXPECT_EQ(out.text(), json_bytes);

  EXPECT_EQ(observer_.events, (std::vector<std::string>{
                                  "start GET " + server_.url() + "/blobs/f1", "sent", "end",
                                  "start GET " + server_.url() + "/blobs/f1-real", "sent", "end"}));
  for (const std::string& head : observer_.heads) {
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
  }
  EXPECT_TRUE(observer_.reply_lines.front().starts_with("HTTP/1.1 302"))
      << observer_.reply_lines[0];
  ASSERT_EQ(observer_.reply_bodies.size(), 2u);
  const RecordingObserver::Body& file = observer_.reply_bodies[1];
  EXPECT_TRUE(file.file);
  EXPECT_EQ(file.shown, "");
  EXPECT_EQ(file.size, json_bytes.size());
}

TEST_F(ObserverTest, AFailedDownloadShowsItsJsonErrorAndCountsNoProgress) {
  server_.OnAny(
      [](const RecordedRequest&) { return Reply::Json(404, R"({"error":{"message":"gone"}})"); });
  StringWriter out;
  ASSERT_FALSE(client_.FetchTo(server_.url() + "/blobs/f1", out, Told()));
  ASSERT_EQ(observer_.reply_bodies.size(), 1u);
  EXPECT_FALSE(observer_.reply_bodies[0].file);
  EXPECT_EQ(observer_.reply_bodies[0].shown, R"({"error":{"message":"gone"}})");
  for (const auto& [done, total] : observer_.transfers) EXPECT_EQ(done, 0u);
}

TEST_F(ObserverTest, DownloadProgressCountsTheBodyUpToItsLength) {
  constexpr uint64_t size = 3 * 1024 * 1024 + 17;
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Plain(200, "");
    reply.filler = size;
    return reply;
  });
  StringWriter out;
  ASSERT_TRUE(client_.FetchTo(server_.url() + "/blobs/f1", out, Told()));
  ASSERT_EQ(out.text().size(), size);
  ExpectCountedUpTo(observer_.transfers, size);
}

TEST_F(ObserverTest, UploadsAreFilesAndCountAsProgress) {
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(201, R"({"id":"f1"})"); });
  server_.RecordBodiesUpTo(0);
  test::TempDir dir;
  test::WriteTestFile(dir.Path("big.bin"), std::string(2 * 1024 * 1024, 'z'));
  ASSERT_TRUE(client_.Upload("files", dir.Path("big.bin"), {}, Told()));
  const uint64_t sent = server_.last().body_size;
  ASSERT_EQ(observer_.request_bodies.size(), 1u);
  EXPECT_TRUE(observer_.request_bodies[0].file);
  EXPECT_EQ(observer_.request_bodies[0].shown, "");
  EXPECT_EQ(observer_.request_bodies[0].size, sent);
  ExpectCountedUpTo(observer_.transfers, sent);
  EXPECT_EQ(observer_.reply_bodies[0].shown, R"({"id":"f1"})");
}

TEST_F(ObserverTest, PagesAreCountedWithTheirItems) {
  server_.On("GET", "/api/v1/public/cases", [](const RecordedRequest& request) {
    if (request.query.empty()) {
      return Reply::Json(200,
                         R"({"data":[{"id":1},{"id":[2,3]}],"has_more":true,"next_cursor":"b"})");
    }
    if (request.query == "cursor=b") {
      return Reply::Json(200, R"({"data":null,"has_more":true,"next_cursor":"c"})");
    }
    return Reply::Json(200, R"({"data":[{"id":4},{"id":5},{"id":6}],"has_more":false})");
  });
  ASSERT_TRUE(client_.ListAll("cases", nullptr, Told()));
  EXPECT_EQ(observer_.pages_seen,
            (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {2, 2}, {3, 5}}));
}

TEST_F(ObserverTest, EachKindIsGatheredOnlyWhenWanted) {
  server_.OnAny(
      [](const RecordedRequest&) { return Reply::Json(200, R"({"data":[1],"has_more":false})"); });
  StringWriter out;
  test::TempDir dir;
  test::WriteTestFile(dir.Path("f.bin"), "bytes");
  auto exercise = [&] {
    ASSERT_TRUE(client_.Create("spaces", "{}", Told()));
    ASSERT_TRUE(client_.FetchTo(server_.url() + "/blob", out, Told()));
    ASSERT_TRUE(client_.Upload("files", dir.Path("f.bin"), {}, Told()));
    ASSERT_TRUE(client_.ListAll("cases", nullptr, Told()));
  };

  observer_.wants_progress = false;
  observer_.wants_trace = false;
  exercise();
  EXPECT_TRUE(observer_.events.empty());
  EXPECT_TRUE(observer_.reply_lines.empty());
  EXPECT_TRUE(observer_.transfers.empty());
  EXPECT_TRUE(observer_.pages_seen.empty());

  observer_.wants_trace = true;
  exercise();
  EXPECT_EQ(observer_.events.size(), 4u * 3);
  EXPECT_TRUE(observer_.transfers.empty());
  EXPECT_TRUE(observer_.pages_seen.empty());

  observer_ = RecordingObserver();
  observer_.wants_trace = false;
  exercise();
  EXPECT_TRUE(observer_.events.empty());
  EXPECT_FALSE(observer_.transfers.empty());
  EXPECT_EQ(observer_.pages_seen.size(), 1u);
}

TEST_F(ObserverTest, AnExchangeWithoutReplyEndsWithItsFailureAndNoPassword) {
  // Nothing listens on port 1 of the loopback address.
  Client client = New("http://ann:s3cret-pass@127.0.0.1:1", kKey, kLimit);
  (void)client.Get("spaces", "s1", {.observer = &observer_});
  ASSERT_EQ(observer_.events.size(), 2u);
  EXPECT_EQ(observer_.events[0].find("s3cret-pass"), std::string::npos) << observer_.events[0];
  EXPECT_NE(observer_.events[0].find("ann"), std::string::npos) << observer_.events[0];
  EXPECT_NE(observer_.summaries[0].failure, "");
}

}  // namespace
}  // namespace corvane::client
