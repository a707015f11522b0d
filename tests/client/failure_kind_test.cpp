// What ended a request, as a kind a retry policy can judge: each way a request fails, and a
// cancellation from another thread, which stops a transfer that would otherwise wait.
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "client/transport.h"
#include "support/fake_server.h"
#include "support/gate.h"
#include "support/raw_server.h"

namespace corvane::client {
namespace {

using std::chrono::milliseconds;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;

class RefusingWriter final : public Writer {
 public:
  Result<void> Write(std::string_view) override {
    return Fail("write /dev/full: no space left on device");
  }
};

// The kind of the failure of a GET of `url`, before or while its reply arrives.
FailureKind KindOf(const std::string& url, milliseconds limit, Limit applies = Limit::kWholeRequest,
                   Writer* writer = nullptr) {
  Transport transport(limit);
  Request request;
  request.method = "GET";
  request.url = url;
  request.limit = applies;
  Outcome<client::Reply> reply = transport.Send(request, [writer](long) { return writer; });
  if (!reply) return reply.error().kind;
  EXPECT_FALSE(reply->read) << url << ": the request did not fail";
  return reply->read ? FailureKind::kOther : reply->read.error().kind;
}

TEST(FailureKindTest, EachWayARequestFailsHasItsKind) {
  FakeServer slow;
  slow.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(200, "{}");
    reply.delay = milliseconds(3000);
    return reply;
  });
  FakeServer stalling;
  stalling.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(200, std::string(1000, ' '));
    reply.chunk_size = 10;
    reply.chunk_delay = milliseconds(3000);
    return reply;
  });
  FakeServer fine;
  fine.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  FakeServer secure(FakeServer::Tls::kYes);  // its certificate is trusted by nobody here
  secure.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  test::RawServer closing([](const std::string&) { return std::string(); });
  RefusingWriter refusing;

  EXPECT_EQ(KindOf("http://127.0.0.1:1/", milliseconds(5000)), FailureKind::kConnect);
  EXPECT_EQ(KindOf(secure.url(), milliseconds(5000)), FailureKind::kTls);
  EXPECT_EQ(KindOf(slow.url(), milliseconds(200)), FailureKind::kTimeLimit);
  EXPECT_EQ(KindOf(stalling.url(), milliseconds(200), Limit::kStallWhileBodyMoves),
            FailureKind::kStall);
  EXPECT_EQ(KindOf(closing.url(), milliseconds(5000)), FailureKind::kReset);
  EXPECT_EQ(KindOf(fine.url(), milliseconds(5000), Limit::kWholeRequest, &refusing),
            FailureKind::kLocal);
  EXPECT_EQ(KindOf("ftp://127.0.0.1/", milliseconds(5000)), FailureKind::kOther);
}

TEST(FailureKindTest, ACancellationStopsATransferThatWouldWait) {
  auto gate = std::make_shared<test::Gate>();
  FakeServer held;
  held.OnAny([gate](const RecordedRequest&) {
    gate->Wait();
    return Reply::Json(200, "{}");
  });
  Transport transport(milliseconds(0));  // no time limit: only the cancellation can end it
  Cancellation cancellation;
  Request request;
  request.method = "GET";
  request.url = held.url() + "/slow";
  request.cancellation = &cancellation;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(100));
    cancellation.Cancel();
  });
  Outcome<client::Reply> reply = transport.Send(request);
  canceller.join();
  gate->Open();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, FailureKind::kCancelled);
  EXPECT_EQ(reply.error().error.message(), "Get \"" + held.url() + "/slow\": cancelled");
}

}  // namespace
}  // namespace corvane::client
