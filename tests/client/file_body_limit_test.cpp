// The time limit of file bodies (FetchTo, Upload): the start must come in time, then only a stall
// fails the transfer; API requests keep the limit for the whole exchange.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/transport.h"
#include "client_fixture.h"
#include "support/gate.h"
#include "support/temp_dir.h"

namespace corvane::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test::RecordedRequest;
using test::Reply;

// A request body that comes out slowly: `chunks` pieces of 1 KiB, `pause` apart.
class SlowSource final : public BodySource {
 public:
  SlowSource(uint64_t chunks, milliseconds pause) : size_(chunks * 1024), pause_(pause) {}
  uint64_t size() const override { return size_; }
  Result<void> Rewind() override {
    given_ = 0;
    return {};
  }
  Result<size_t> Read(char* out, size_t capacity) override {
    if (given_ == size_) return size_t{0};
    std::this_thread::sleep_for(pause_);
    size_t n = static_cast<size_t>(std::min<uint64_t>({capacity, size_ - given_, 1024}));
    std::fill(out, out + n, 'u');
    given_ += n;
    return n;
  }

 private:
  uint64_t size_;
  milliseconds pause_;
  uint64_t given_ = 0;
};

class FileBodyLimitTest : public ClientFixture {
 protected:
  static constexpr milliseconds kShort{1000};
  // 25 pieces 100 ms apart: 2.5 s in all, ten times more often than the limit asks.
  static Reply Drip() {
    Reply reply = Reply::Plain(200, std::string(250, 'd'));
    reply.chunk_size = 10;
    reply.chunk_delay = milliseconds(100);
    return reply;
  }

  // Serves 50 of 100 bytes at url_, then holds the rest until the returned gate opens. The gate
  // is shared with the server's thread, which may still be leaving Wait when the test ends.
  std::shared_ptr<test::Gate> ServeStallingBlob() {
    auto stall = std::make_shared<test::Gate>();
    server_.On("GET", "/blobs/f1", [stall](const RecordedRequest&) {
      Reply reply = Reply::Plain(200, std::string(100, 's'));
      reply.chunk_size = 50;
      reply.before_chunk = [stall](uint64_t offset) {
        if (offset > 0) stall->Wait();
      };
      return reply;
    });
    return stall;
  }

  std::string url_ = server_.url() + "/blobs/f1";
  Client client_ = New(server_.url(), kKey, kShort);
  StringWriter writer_;
};

TEST_F(FileBodyLimitTest, ADownloadOutlastsTheLimitWhileBytesFlow) {
  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) { return Drip(); });
  auto fetched = client_.FetchTo(url_, writer_);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(writer_.text(), std::string(250, 'd'));

  // The same reply to an API request is bounded as a whole.
  server_.On("GET", "/api/v1/public/users/me", [](const RecordedRequest&) { return Drip(); });
  auto api = client_.Get("users", "me");
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().message(), "client timeout exceeded after 1s while reading body");
}

TEST_F(FileBodyLimitTest, ADownloadThatStopsFailsWithItsRequestAndKeepsWhatCame) {
  std::shared_ptr<test::Gate> stall = ServeStallingBlob();
  auto started = steady_clock::now();
  auto fetched = client_.FetchTo(url_, writer_);
  auto took = steady_clock::now() - started;
  stall->Open();
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message(), "Get \"" + url_ + "\": no data for 1s");
  EXPECT_EQ(writer_.text(), std::string(50, 's'));
  EXPECT_LT(took, std::chrono::seconds(30)) << "the stall should end the download, not the peer";
}

// An observer that wants both kinds of events and keeps the progress and the failures.
class WatchingObserver final : public Observer {
 public:
  bool WantsProgress() const override { return true; }
  bool WantsTrace() const override { return true; }
  void Transferred(uint64_t done, int64_t /*total*/) override { done_.push_back(done); }
  void ExchangeEnded(const TracedBody& /*body*/, const ExchangeSummary& summary) override {
    failures_.push_back(summary.failure);
  }

  std::vector<uint64_t> done_;
  std::vector<std::string> failures_;
};

TEST_F(FileBodyLimitTest, AWatchedDownloadThatStopsIsCountedAndStillFailsAsAStall) {
  // The progress callback serves the observer and the stall watch at once: neither may starve
  // the other.
  WatchingObserver observer;
  std::shared_ptr<test::Gate> stall = ServeStallingBlob();
  auto fetched = client_.FetchTo(url_, writer_, {.observer = &observer});
  stall->Open();
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message(), "Get \"" + url_ + "\": no data for 1s");
  ASSERT_FALSE(observer.done_.empty());
  EXPECT_EQ(observer.done_.back(), 50u);
  EXPECT_EQ(observer.failures_, std::vector<std::string>{"no data for 1s"});
}

TEST_F(FileBodyLimitTest, TheReplyHeadMustComeInTime) {
  server_.On("GET", "/blobs/f1", [](const RecordedRequest&) {
    Reply reply = Reply::Plain(200, "late");
    reply.delay = milliseconds(10'000);
    return reply;
  });
  auto fetched = client_.FetchTo(url_, writer_);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().message(), "Get \"" + url_ + "\": client timeout exceeded after 1s");
  EXPECT_EQ(writer_.text(), "");
}

TEST_F(FileBodyLimitTest, AnUploadOutlastsTheLimitWhileItsBodyMoves) {
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(201, R"({"id":"f1"})"); });
  Transport transport(kShort);
  for (Limit limit : {Limit::kStallWhileBodyMoves, Limit::kWholeRequest}) {
    SlowSource body(25, milliseconds(100));
    Request request{"POST", server_.url() + "/api/v1/public/files", {}, &body, limit};
    auto reply = transport.Send(request);
    if (limit == Limit::kStallWhileBodyMoves) {
      ASSERT_TRUE(reply) << reply.error().error.message();
      EXPECT_EQ(reply->status, 201);
      EXPECT_EQ(server_.last().body_size, 25u * 1024);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().error.message(),
                "Post \"" + server_.url() +
                    "/api/v1/public/files\": client timeout exceeded "
                    "after 1s");
    }
  }
}

TEST_F(FileBodyLimitTest, AnUploadTheServerStopsReadingStalls) {
  // A listener that never accepts: the system takes the connection and as many bytes as its
  // buffers hold, then nothing moves.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/v1/public/files";

  const std::string bytes(64 << 20, 'u');  // far more than the buffers of both ends
  StringSource body(bytes);
  Transport transport(kShort);
  auto reply = transport.Send({"POST", url, {}, &body, Limit::kStallWhileBodyMoves});
  ::close(listener);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().error.message(), "Post \"" + url + "\": no data for 1s");
}

TEST_F(FileBodyLimitTest, AnUploadWhoseReplyNeverComesStalls) {
  test::TempDir dir;
  const std::string path = dir.Path("r.txt");
  test::WriteTestFile(path, "report");
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(201, R"({"id":"f1"})");
    reply.delay = milliseconds(10'000);
    return reply;
  });
  auto uploaded = client_.Upload("files", path, {});
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().message(),
            "Post \"" + server_.url() + "/api/v1/public/files\": no data for 1s");
}

TEST_F(FileBodyLimitTest, AZeroLimitIsNoLimit) {
  // A limit of nothing at all would fail at once; zero means there is none.
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(200, R"({"id":"u1"})");
    reply.delay = milliseconds(200);
    return reply;
  });
  Client unlimited = New(server_.url(), kKey, milliseconds(0));
  auto user = unlimited.Get("users", "me");
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_EQ(*user, R"({"id":"u1"})");
  ASSERT_TRUE(unlimited.FetchTo(url_, writer_));
  EXPECT_EQ(writer_.text(), R"({"id":"u1"})");
}

}  // namespace
}  // namespace corvane::client
