// A 2xx reply to a data command that is not exactly one JSON value is a failure: exit 1, the
// envelope naming the status, nothing on standard output; an empty reply keeps its meaning.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_fixture.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// Every data command, each printing its reply its own way (streamed, whole, after a body).
const std::vector<std::vector<std::string>> kCommands = {
    {"spaces", "get", "s_1"},
    {"spaces", "list"},
    {"cases", "create", "--data", "{}"},
    {"notes", "update", "n_1", "--data", "{}"},
    {"cases", "delete", "c_1"},
    {"users", "me"},
};

TEST_F(DataE2E, A2xxReplyThatIsNotJSONFailsEveryDataCommand) {
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"a captive portal", 200, "<html><body>Sign in to the Wi-Fi</body></html>"},
      {"a document cut short", 200, R"({"id":"s_1","name":"Spa)"},
      {"two documents", 201, R"({"id":1} {"id":2})"},
      {"raw escape sequences", 202, "\x1b]0;owned\x07\x1b[2J"},
  };
  test::TempDir tmp;
  for (const Case& c : cases) {
    server_.OnAny([&c](const RecordedRequest&) { return Reply::Json(c.status, c.body); });
    const std::string message = "the reply is not JSON (HTTP " + std::to_string(c.status) + ")";
    for (const std::vector<std::string>& args : kCommands) {
      SCOPED_TRACE(std::string(c.name) + ": " + args[0] + " " + args[1]);
      RunResult result = Run(args);
      EXPECT_EQ(result.exit, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(EnvelopeMessage(result), message);
      EXPECT_NE(result.err.find("\"status\": " + std::to_string(c.status)), std::string::npos)
          << result.err;

      // Into a file, where a reply is written while it arrives: nothing stays there.
      const std::string path = tmp.Path("out.json");
      result = RunRedirected(path, args);
      EXPECT_EQ(result.exit, 1);
      EXPECT_EQ(EnvelopeMessage(result), message);
      Result<std::string> written = platform::ReadFile(path);
      EXPECT_EQ(written.value_or("<unreadable>"), "before\n");
    }
  }
}

TEST_F(DataE2E, AnEmptyReplyKeepsItsMeaning) {
  server_.OnAny([](const RecordedRequest&) { return Reply::Plain(204); });
  for (const std::vector<std::string>& args : kCommands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    RunResult result = Run(args);
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out,
              args[1] == "delete" ? "{\n  \"id\": \"c_1\",\n  \"deleted\": true\n}\n" : "");
  }
  // White space alone is empty too.
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, " \n\t"); });
  RunResult result = Run({"spaces", "get", "s_1"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace corvane
