// One client shared by several threads at once, over HTTP and HTTPS: every call gets its own
// reply, connections are reused rather than made per call, and cancelling one call leaves the
// others running. The ThreadSanitizer build runs these tests too.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "support/fake_server.h"
#include "support/gate.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"

namespace corvane::client {
namespace {

using test::FakeServer;
using test::RecordedRequest;
using test::Reply;

constexpr int kThreads = 8;
constexpr int kCallsEach = 15;

// Answers every request with its own target, so that a reply can be matched to its call.
void EchoTargets(FakeServer& server) {
  server.OnAny([](const RecordedRequest& request) {
    return Reply::Json(200, "{\"target\":\"" + request.target + "\"}");
  });
}

// Runs kCallsEach gets of distinct ids on each of kThreads threads through `client`; returns
// how many replies were someone else's or failed.
int MismatchedCalls(Client& client) {
  std::atomic<int> mismatched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&client, &mismatched, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const std::string id = "c" + std::to_string(t) + "_" + std::to_string(i);
        Result<std::string> reply = client.Get("cases", id);
        if (!reply || *reply != "{\"target\":\"/api/v1/public/cases/" + id + "\"}") {
          mismatched.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return mismatched.load();
}

// The connections `server` saw.
std::set<std::string> Connections(const FakeServer& server) {
  std::set<std::string> connections;
  for (const RecordedRequest& request : server.requests()) connections.insert(request.connection);
  return connections;
}

TEST(ConcurrentCallsTest, ThreadsShareOneClientOverHttpAndHttps) {
  test::ScopedEnv cert_file("SSL_CERT_FILE", test::TestCertificates::Get().ca_file);
  test::ScopedEnv proxy("HTTP_PROXY", std::nullopt);
  test::ScopedEnv secure_proxy("HTTPS_PROXY", std::nullopt);
  FakeServer plain;
  FakeServer secure(FakeServer::Tls::kYes);
  EchoTargets(plain);
  EchoTargets(secure);
  for (FakeServer* server : {&plain, &secure}) {
    Client client = New(server->url(), "sk-test", std::chrono::seconds(30));
    EXPECT_EQ(MismatchedCalls(client), 0) << server->url();
    EXPECT_EQ(server->requests().size(), size_t{kThreads * kCallsEach});
    // Connections are kept between calls: at most one per call running at the same time.
    EXPECT_LE(Connections(*server).size(), size_t{kThreads}) << server->url();
  }
}

TEST(ConcurrentCallsTest, CancellingOneCallLeavesTheOthersRunning) {
  auto gate = std::make_shared<test::Gate>();
  FakeServer server;
  server.On("GET", "/api/v1/public/cases/held", [gate](const RecordedRequest&) {
    gate->Wait();
    return Reply::Json(200, "{}");
  });
  EchoTargets(server);
  Client client = New(server.url(), "sk-test", std::chrono::seconds(30));

  Cancellation cancellation;
  Result<std::string> held = Fail("not run");
  std::thread waiting([&] { held = client.Get("cases", "held", {.cancellation = &cancellation}); });
  EXPECT_EQ(MismatchedCalls(client), 0);  // served while the held call waits
  cancellation.Cancel();
  waiting.join();
  gate->Open();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message(),
            "Get \"" + server.url() + "/api/v1/public/cases/held\": cancelled");
}

}  // namespace
}  // namespace corvane::client
