// CORVANE_RETRIES on the real binary: off by default (every request once, as ever), a count to
// try a busy service again, and an invalid value refused before any request.
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/run.h"

namespace corvane {
namespace {

using test::FakeServer;
using test::RecordedRequest;
using test::Reply;
using test::RunResult;

class RetriesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // Busy for the first two requests, then served.
    server_.OnAny([this](const RecordedRequest&) {
      if (served_++ < 2) return Reply::Json(503, R"({"error":{"message":"busy"}})");
      return Reply::Json(200, R"({"id":"u_1"})");
    });
  }
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env) {
    env["CORVANE_BASE_URL"] = server_.url();
    env["CORVANE_API_KEY"] = "sk-test";
    return test::RunCorvane(sandbox_, std::move(args), env);
  }

  std::atomic<int> served_{0};
  test::Sandbox sandbox_;
  FakeServer server_;
};

TEST_F(RetriesE2E, OffByDefaultAndACountTriesABusyServiceAgain) {
  for (const char* off : {"", "0"}) {
    served_ = 0;
    RunResult once = Run({"users", "me"}, {{"CORVANE_RETRIES", off}});
    EXPECT_EQ(once.exit, 1) << off;
    EXPECT_EQ(once.err, "{\n  \"error\": {\n    \"message\": \"busy\"\n  }\n}\n") << off;
    EXPECT_EQ(served_.load(), 1) << off;
  }
  served_ = 0;
  RunResult retried = Run({"users", "me"}, {{"CORVANE_RETRIES", "2"}});
  EXPECT_EQ(retried.exit, 0) << retried.err;
  EXPECT_EQ(retried.out, "{\n  \"id\": \"u_1\"\n}\n");
  EXPECT_EQ(served_.load(), 3);

  served_ = 0;
  RunResult create = Run({"cases", "create", "--data", "{}"}, {{"CORVANE_RETRIES", "3"}});
  EXPECT_EQ(create.exit, 1);
  EXPECT_EQ(served_.load(), 1);  // a create is never sent twice
}

TEST_F(RetriesE2E, AnInvalidCountIsRefusedBeforeAnyRequest) {
  for (const char* value : {"three", "-1", "11", "2.5", " 2"}) {
    RunResult result = Run({"users", "me"}, {{"CORVANE_RETRIES", value}});
    EXPECT_EQ(result.exit, 1) << value;
    EXPECT_EQ(test::EnvelopeMessage(result.err),
              std::string("invalid CORVANE_RETRIES \"") + value + "\": want a count from 0 to 10");
  }
  EXPECT_EQ(served_.load(), 0);
}

}  // namespace
}  // namespace corvane
