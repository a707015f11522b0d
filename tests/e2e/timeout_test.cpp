// CORVANE_TIMEOUT and the two time limits on the real binary: API requests bounded as a whole,
// file bodies only by a stall; values that are not durations fail before any request.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "files_fixture.h"

namespace corvane {
namespace {

using std::chrono::milliseconds;
using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// 25 pieces 100 ms apart: 2.5 s in all, far more often than a limit of one second asks.
Reply Drip() {
  Reply reply = Reply::Plain(200, std::string(250, 'd'));
  // 250 bytes in pieces of 10 make the 25 pieces. A limit of 1 s on the whole exchange runs out
  // after about ten of them, while a limit on silence sees gaps of only a tenth of its length.
  reply.chunk_size = 10;
  reply.chunk_delay = milliseconds(100);
  return reply;
}

using TimeoutE2E = FilesE2E;

TEST_F(TimeoutE2E, ValuesThatAreNotDurationsFailBeforeAnyRequest) {
  // The file is there to be fetched, so a download that got past the bad value would leave a
  // request behind and fail the check at the end.
  ServeFile(Reply::Plain(200, kBlob));
  struct Case {
    std::string value, reason;
  };
  // A bare number and a sign have reasons of their own; anything else that cannot be read shares
  // the general one, including `5 m`, since no space may stand before the unit.
  const Case cases[] = {
      {"10",
       "a unit is missing: write 10s for seconds or 10m for minutes (0 alone means no "
       "limit)"},
      {"-1", "a duration has no sign (0 means no limit)"},
      {"abc", "want a duration such as 90s, 5m or 1h30m, or 0 for no limit"},
      {"5 m", "want a duration such as 90s, 5m or 1h30m, or 0 for no limit"},
  };
  // Covers a single request, a paged list, both directions of file transfer and the login status,
  // so a command that skipped the check would show. The upload takes the binary itself as a file
  // sure to exist, which rules out a missing file as the cause of the failure.
  const std::vector<std::vector<std::string>> commands = {
      {"users", "me"},
      {"cases", "list", "--all"},
      {"files", "download", "F1", "--out", dir_.Path("never.bin")},
      {"files", "upload", CORVANE_BIN},
      {"auth", "status"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : commands) {
      RunResult result = RunWithEnv(command, {{"CORVANE_TIMEOUT", c.value}});
      EXPECT_EQ(result.exit, 1) << c.value << " " << command[0];
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(EnvelopeMessage(result),
                "invalid CORVANE_TIMEOUT " + Quote(c.value) + ": " + c.reason)
          << command[0];
    }
    // A login checks it before asking for the key.
    RunResult login = Shell("echo sk-new | exec \"$0\" auth login \"$1\"", {server_.url()},
                            {{"CORVANE_TIMEOUT", c.value}});
    // The login is given the fake server's address, so one that went ahead with the piped key
    // would show up among the requests counted below.
    EXPECT_EQ(login.exit, 1) << c.value;
    EXPECT_EQ(EnvelopeMessage(login),
              "invalid CORVANE_TIMEOUT " + Quote(c.value) + ": " + c.reason);
  }
  // Checked once after all 24 runs: four values, each with five commands and a login.
  EXPECT_TRUE(server_.requests().empty());
  // The download must not leave `never.bin` or any partial file in its place.
  EXPECT_TRUE(test::NamesIn(dir_.path()).empty());
}

TEST_F(TimeoutE2E, AnAPIRequestKeepsOneLimitForTheWholeExchange) {
  // Bytes keep arriving every 100 ms, so a limit on silence would never end this; only one on the
  // total time can.
  server_.On("GET", Api("/users/me"), [](const RecordedRequest&) { return Drip(); });
  RunResult result = RunWithEnv({"users", "me"}, {{"CORVANE_TIMEOUT", "1s"}});
  EXPECT_EQ(result.exit, 1);
  // `while reading body` tells this from the second case below, where the error names the request
  // instead.
  EXPECT_EQ(EnvelopeMessage(result), "client timeout exceeded after 1s while reading body");

  server_.On("GET", Api("/users/me"), [](const RecordedRequest&) {
    Reply reply = Reply::Json(200, R"({"id":"U1"})");
    // Held back for ten times the limit, so the time is up before any of the reply can be read.
    reply.delay = milliseconds(10'000);
    return reply;
  });
  RunResult late = RunWithEnv({"users", "me"}, {{"CORVANE_TIMEOUT", "1s"}});
  EXPECT_EQ(late.exit, 1);
  EXPECT_EQ(EnvelopeMessage(late),
            "Get \"" + server_.url() + Api("/users/me") + "\": client timeout exceeded after 1s");
}

TEST_F(TimeoutE2E, ADownloadLongerThanTheLimitGoesThroughWhileBytesFlow) {
  // The same slow reply that fails as an API answer above. Here it takes about 2.5 s under a limit
  // of 1 s and has to arrive whole.
  ServeFile(Drip());
  const std::string out = dir_.Path("dripped.bin");
  RunResult to_file =
      RunWithEnv({"files", "download", "F1", "--out", out}, {{"CORVANE_TIMEOUT", "1s"}});
  EXPECT_EQ(to_file.exit, 0) << to_file.err;
  EXPECT_EQ(ReadBack(out), std::string(250, 'd'));

  // Repeated without `--out`, because the bytes then go to standard output and not to a file, and
  // that way has to be free of the total limit as well.
  RunResult to_stdout = RunWithEnv({"files", "download", "F1"}, {{"CORVANE_TIMEOUT", "1s"}});
  EXPECT_EQ(to_stdout.exit, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, std::string(250, 'd'));
}

TEST_F(TimeoutE2E, AnUploadWhoseReplyNeverComesStalls) {
  server_.On("POST", Api("/files"), [](const RecordedRequest&) {
    Reply reply = Reply::Json(201, R"({"id":"F2"})");
    // The few bytes of the file are sent at once, and then nothing comes back. The message says
    // `no data` and not `client timeout exceeded`, which shows that the stall limit ended it.
    reply.delay = milliseconds(10'000);
    return reply;
  });
  const std::string path = dir_.Path("r.txt");
  test::WriteTestFile(path, "report");
  RunResult result = RunWithEnv({"files", "upload", path}, {{"CORVANE_TIMEOUT", "1s"}});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(EnvelopeMessage(result),
            "Post \"" + server_.url() + Api("/files") + "\": no data for 1s");
}

TEST_F(TimeoutE2E, DurationsAndAnEmptyValueAreAccepted) {
  server_.On("GET", Api("/users/me"),
             [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"U1"})"); });
  // The server answers at once, so this shows that the values are accepted, not how long each one
  // lasts. `0` passes without a unit, though `10` is refused above.
  for (const std::string value : {"", "0", "90s", "5m", "1h30m"}) {
    RunResult result = RunWithEnv({"users", "me"}, {{"CORVANE_TIMEOUT", value}});
    EXPECT_EQ(result.exit, 0) << value << ": " << result.err;
    EXPECT_EQ(result.out, "{\n  \"id\": \"U1\"\n}\n") << value;
  }
}

}  // namespace
}  // namespace corvane
