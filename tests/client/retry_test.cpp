// The retry engine: which replies and failures are tried again, how long the client waits, and
// that a request that changes something is sent once, whatever the service says.
#include "client/retry.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "support/fake_server.h"
#include "support/raw_server.h"

namespace corvane::client {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;

TEST(RetryRulesTest, RetryAfterInSecondsOrAsAnHttpDate) {
  const auto now = std::chrono::system_clock::time_point(seconds(1'700'000'000));
  struct Case {
    const char* value;
    std::optional<milliseconds> wait;
  };
  const Case cases[] = {
      {"1", milliseconds(1000)},
      {" 120 ", milliseconds(120'000)},
      {"0", milliseconds(0)},
      {"Tue, 14 Nov 2023 22:13:30 GMT", milliseconds(10'000)},  // ten seconds from now
      {"Tue, 14 Nov 2023 22:13:10 GMT", milliseconds(0)},       // passed already
      {"99999999999999999999999", milliseconds::max()},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Tue, 14 Nov 2023 22:13:30 UTC", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait) << c.value;
}

TEST(RetryRulesTest, WhatIsRetriedAndHowLongTheBackOffIs) {
  for (long status : {429L, 502L, 503L, 504L}) EXPECT_TRUE(IsRetryableStatus(status)) << status;
  for (long status : {200L, 400L, 401L, 404L, 409L, 500L, 501L}) {
    EXPECT_FALSE(IsRetryableStatus(status)) << status;
  }
  EXPECT_TRUE(IsRetryableFailure(FailureKind::kConnect));
  EXPECT_TRUE(IsRetryableFailure(FailureKind::kReset));
  for (FailureKind kind : {FailureKind::kTls, FailureKind::kTimeLimit, FailureKind::kStall,
                           FailureKind::kLocal, FailureKind::kCancelled, FailureKind::kOther}) {
    EXPECT_FALSE(IsRetryableFailure(kind));
  }
  const RetryPolicy policy;
  const milliseconds ceilings[] = {milliseconds(500),  milliseconds(1000), milliseconds(2000),
                                   milliseconds(4000), milliseconds(8000), milliseconds(8000)};
  for (int retry = 1; retry <= 6; ++retry) {
    milliseconds longest(0);
    for (int i = 0; i < 200; ++i) {
      milliseconds wait = Backoff(policy, retry);
      EXPECT_GE(wait.count(), 0);
      EXPECT_LE(wait, ceilings[retry - 1]) << retry;
      longest = std::max(longest, wait);
    }
    // Full jitter spreads the waits over the whole range, not around one value.
    EXPECT_GT(longest, ceilings[retry - 1] / 2) << retry;
  }
}

// A fake service that answers the n-th request (from 0) as `script` says, counting requests.
class RetryTest : public ::testing::Test {
 protected:
  void Script(std::function<Reply(int)> script) {
    server_.OnAny([this, script](const RecordedRequest&) { return script(served_++); });
  }
  Client Retrying(int retries, milliseconds limit = seconds(30)) {
    Client client = New(server_.url(), "sk-test", limit);
    client.SetRetryPolicy({.retries = retries, .first_backoff = milliseconds(20)});
    return client;
  }
  static Reply Busy(int status, const char* retry_after = nullptr) {
    Reply reply = Reply::Json(status, R"({"error":{"code":"busy","message":"try later"}})");
    if (retry_after != nullptr) reply.headers.emplace_back("Retry-After", retry_after);
    return reply;
  }

  std::atomic<int> served_{0};
  FakeServer server_;
};

TEST_F(RetryTest, ARetryableReplyIsTriedAgainUntilItSucceedsOrTheRetriesEnd) {
  Script([](int n) { return n < 2 ? Busy(503) : Reply::Json(200, R"({"id":"u_1"})"); });
  int attempts = 0;
  Result<std::string> got = Retrying(2).Get("users", "me", {.attempts = &attempts});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, R"({"id":"u_1"})");
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(served_.load(), 3);

  served_ = 0;
  Script([](int) { return Busy(503); });
  Result<std::string> refused = Retrying(2).Get("users", "me", {.attempts = &attempts});
  ASSERT_FALSE(refused);
  // After the last attempt the failure is the one a single attempt gives.
  const APIError* api = FindAPIError(refused.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 503);
  EXPECT_EQ(refused.error().message(), "try later (HTTP 503)");
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(served_.load(), 3);
}

TEST_F(RetryTest, RetryAfterSetsTheWaitAndALongOneGetsNoRetry) {
  Script([](int n) { return n == 0 ? Busy(429, "1") : Reply::Json(200, "{}"); });
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Retrying(2).Get("users", "me"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(950));
  EXPECT_EQ(served_.load(), 2);

  served_ = 0;
  Script([](int) { return Busy(503, "120"); });
  Result<std::string> later = Retrying(2).Get("users", "me");
  ASSERT_FALSE(later);
  EXPECT_EQ(served_.load(), 1);
  EXPECT_EQ(later.error().message(),
            "try later (HTTP 503); the service asks to be called again in 2m, longer than "
            "corvane waits");
  EXPECT_NE(FindAPIError(later.error()), nullptr);
}

TEST_F(RetryTest, ARequestThatChangesSomethingIsSentOnce) {
  Script([](int) { return Busy(503); });
  Client client = Retrying(3);
  EXPECT_FALSE(client.Create("cases", "{}"));
  EXPECT_FALSE(client.Update("cases", "c_1", "{}"));
  EXPECT_FALSE(client.Delete("cases", "c_1"));
  EXPECT_EQ(served_.load(), 3);
  // Without a policy a list is asked once, exactly as before retries existed.
  served_ = 0;
  EXPECT_FALSE(Retrying(0).List("cases", Query()));
  EXPECT_EQ(served_.load(), 1);
}

TEST_F(RetryTest, AConnectionResetBeforeTheReplyIsTriedAgain) {
  std::atomic<int> connections{0};
  test::RawServer flaky([&connections](const std::string&) -> std::string {
    if (connections++ == 0) return "";  // closed without a byte of reply
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  });
  Client client = New(flaky.url(), "sk-test", seconds(30));
  client.SetRetryPolicy({.retries = 1, .first_backoff = milliseconds(20)});
  Result<std::string> got = client.Get("users", "me");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(connections.load(), 2);
}

TEST_F(RetryTest, AListOfEveryPageKeepsThePagesBeforeARetriedOne) {
  Script([](int n) {
    if (n == 0) return Reply::Json(200, R"({"data":[1],"has_more":true,"next_cursor":"c2"})");
    if (n == 1) return Busy(502);
    return Reply::Json(200, R"({"data":[2],"has_more":false,"next_cursor":""})");
  });
  Result<std::string> all = Retrying(2).ListAll("cases", nullptr);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, R"({"data":[1,2]})");
  EXPECT_EQ(served_.load(), 3);
}

TEST_F(RetryTest, TheWaitsCountAgainstTheLimitAndACancellationEndsThem) {
  Script([](int) { return Busy(503, "2"); });
  // A wait that would pass the limit is not waited: the failure comes at once.
  Result<std::string> limited = Retrying(3, milliseconds(1500)).Get("users", "me");
  ASSERT_FALSE(limited);
  EXPECT_EQ(served_.load(), 1);

  served_ = 0;
  Cancellation cancellation;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(200));
    cancellation.Cancel();
  });
  Result<std::string> cancelled = Retrying(3).Get("users", "me", {.cancellation = &cancellation});
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "cancelled while waiting to try again");
  EXPECT_EQ(served_.load(), 1);
}

}  // namespace
}  // namespace corvane::client
