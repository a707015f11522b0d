// corvane started with a standard stream closed: a document for a closed standard output is a
// failure, a closed standard input reads as one, and the open streams work as always.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_fixture.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

class StdStreamsE2E : public DataE2E {
 protected:
  void SetUp() override {
    server_.On("GET", Api("/users/me"),
               [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"u_1"})"); });
    server_.On("GET", Api("/files/F1"), [this](const RecordedRequest&) {
      return Reply::Json(200, R"({"id":"F1","download_url":")" + server_.url() + R"(/blob"})");
    });
    server_.On("GET", "/blob",
               [](const RecordedRequest&) { return Reply::Plain(200, "file bytes"); });
  }

  /// Runs corvane against the fake server through the shell, with `redirections` (such as
  /// ">&-") applied to it.
  RunResult RunWith(const std::string& redirections, std::vector<std::string> args) const {
    test::RunOptions options;
    options.args = {"-c", "exec \"$0\" \"$@\" " + redirections, CORVANE_BIN};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = sandbox_.Env(ServiceEnv());
    return test::RunProgram("/bin/sh", options);
  }
};

TEST_F(StdStreamsE2E, ClosedStreamsFailWhereTheyAreUsed) {
  const std::string kUser = "{\n  \"id\": \"u_1\"\n}\n";
  const std::string kClosedOut = "write /dev/stdout: bad file descriptor";
  struct Case {
    std::string redirections;
    std::vector<std::string> args;
    int exit;
    std::string out;
    std::string message;  // of the envelope; "" for no standard error at all
  };
  const Case cases[] = {
      {">&-", {"users", "me"}, 1, "", kClosedOut},
      {">&-", {"version"}, 1, "", kClosedOut},
      {">&-", {"--help"}, 1, "", kClosedOut},
      {">&-", {"files", "download", "F1"}, 1, "", kClosedOut},
      {"<&-", {"users", "me"}, 0, kUser, ""},
      {"2>&-", {"users", "me"}, 0, kUser, ""},
      {"<&- 2>&-", {"users", "me"}, 0, kUser, ""},
      {"<&-", {"cases", "create"}, 1, "", "read /dev/stdin: bad file descriptor"},
      {"<&-",
       {"cases", "update", "c_1", "--file", "-"},
       1,
       "",
       "read /dev/stdin: bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirections + " " + ::testing::PrintToString(c.args));
    RunResult result = RunWith(c.redirections, c.args);
    EXPECT_EQ(result.exit, c.exit) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (c.message.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(EnvelopeMessage(result), c.message);
    }
  }
  // The bodies were never read, so nothing was created or changed.
  for (const std::string& target : Targets()) {
    EXPECT_EQ(target.rfind("GET ", 0), 0u) << target;
  }
}

TEST_F(StdStreamsE2E, WithEveryStreamClosedOnlyTheExitStatusTells) {
  EXPECT_EQ(RunWith("<&- >&- 2>&-", {"users", "me"}).exit, 1);
  EXPECT_EQ(RunWith("<&- >&- 2>&-", {"spaces", "get", "missing"}).exit, 4);
  EXPECT_EQ(RunWith("2>&-", {"spaces", "get", "missing"}).exit, 4);
}

}  // namespace
}  // namespace corvane
