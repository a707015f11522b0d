// The dispatcher with calls in flight: at most four run at once, the rest wait, and a ping is
// answered meanwhile; every call is answered once in the end.
#include "mcp/dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/fake_server.h"
#include "support/gate.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::mcp {
namespace {

// A sink the test reads while the dispatcher's threads write to it.
class SharedText final : public Writer {
 public:
  // Appends under the lock, since worker threads may write while the test polls text(). It reports
  // success every time, so no write error can disturb the test.
  Result<void> Write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    text_.append(bytes);
    return {};
  }
  std::string text() const {
    // The copy is made under the lock and returned by value; a reference would be read after the
    // lock is released, while a worker may be appending.
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Waits, with a bound only a stuck program reaches, until `condition` holds.
template <typename Condition>
bool Eventually(Condition condition) {
  // At most 3000 sleeps of 10 ms, about 30 seconds; a condition that already holds returns without
  // sleeping.
  for (int i = 0; i < 3000 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more, so that a condition which came true during the last sleep still counts.
  return condition();
}

TEST(DispatcherTest, FourCallsRunAtOnceAndAPingIsAnsweredMeanwhile) {
  // The handler captures the shared pointer by value, so the gate lives as long as the handler
  // that waits on it.
  auto gate = std::make_shared<test::Gate>();
  test::FakeServer service;
  service.On("GET", "/api/v1/public/users/me", [gate](const test::RecordedRequest&) {
    gate->Wait();
    return test::Reply::Json(200, R"({"id":"usr_1"})");
  });
  test::TempDir home;
  // The environment is set before Server::New, with a fresh directory for the configuration, so
  // the server uses the fake service and not the settings of the machine running the test.
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
  test::ScopedEnv base_url("CORVANE_BASE_URL", service.url());
  test::ScopedEnv key("CORVANE_API_KEY", "sk-mcp");
  test::ScopedEnv instance("CORVANE_INSTANCE", std::nullopt);
  Result<Server> server = Server::New({});
  ASSERT_TRUE(server);
  SharedText out;
  SharedText log;
  {
    // The dispatcher keeps writing to out and log, so both are declared outside this block and
    // outlive it.
    Dispatcher dispatcher(*server, out, log);
    for (int id = 1; id <= 6; ++id) {
      dispatcher.Dispatch(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                          R"(,"method":"tools/call","params":{"name":"users_me"}})");
    }
    // Waits until the calls have reached the service, where the gate holds them; only then does an
    // answered ping show that it did not need a free call worker.
    ASSERT_TRUE(Eventually([&] { return service.requests().size() == kCallWorkers; }));
    dispatcher.Dispatch(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    EXPECT_TRUE(Eventually([&] { return !out.text().empty(); }));
    EXPECT_EQ(out.text(), R"({"jsonrpc":"2.0","id":"p","result":{}})"
                          "\n");
    EXPECT_EQ(service.requests().size(), kCallWorkers) << "the fifth call waits for a thread";
    // Opened before Finish, because the calls in flight cannot end while the gate is closed.
    gate->Open();
    dispatcher.Finish();
  }
  std::set<int> answered;
  std::string written = out.text();
  std::string_view text = written;
  // Takes one line per round from a view into written, which has to outlive the loop. The ping's
  // id is the string "p", so the number test below leaves it out.
  for (size_t newline; (newline = text.find('\n')) != std::string_view::npos;) {
    nlohmann::json reply = nlohmann::json::parse(text.substr(0, newline));
    text.remove_prefix(newline + 1);
    if (reply["id"].is_number()) {
      EXPECT_EQ(reply["result"]["isError"], false) << reply.dump();
      EXPECT_TRUE(answered.insert(reply["id"].get<int>()).second) << "answered once";
    }
  }
  EXPECT_EQ(answered, (std::set<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(service.requests().size(), 6u);
}

}  // namespace
}  // namespace corvane::mcp
