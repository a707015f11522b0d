// The progress line of `files upload`, `files download` and `list --all`: shown on a terminal
// while a slow transfer runs, gone from the screen before the result or the error, and never
// shown off a terminal or when CORVANE_NO_PROGRESS turns it off.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "platform/file.h"
#include "support/pty.h"
#include "support/screen.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using std::chrono::milliseconds;
using test::PtyProcess;
using test::RecordedRequest;
using test::Reply;
using test::StdoutTo;

constexpr uint64_t kBlobSize = 1024 * 1024;

// What a run on a terminal left.
struct TerminalRun {
  std::string terminal;  // every byte the terminal received
  std::string out;       // standard output, when it went to a pipe
  test::ExitStatus status;
};

// The bytes a terminal receives for `text` written by a program: the line discipline turns each
// "\n" into "\r\n".
std::string AsTerminalGetsIt(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// Whether the terminal got a carriage return that is not part of a line end: a line redrawn.
bool ShowsProgress(const std::string& terminal) {
  for (size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
    if (at + 1 == terminal.size() || terminal[at + 1] != '\n') return true;
  }
  return false;
}

class ProgressE2E : public DataE2E {
 protected:
  // File F1, whose bytes come slowly: 1 MiB in 16 chunks 100 ms apart (or as `blob` says).
  void ServeSlowFile(Reply blob = SlowBlob()) {
    server_.On("GET", Api("/files/F1"), [this](const RecordedRequest&) {
      return Reply::Json(200, R"({"id":"F1","download_url":")" + server_.url() + R"(/blob/F1"})");
    });
    server_.On("GET", "/blob/F1", [blob](const RecordedRequest&) { return blob; });
  }

  static Reply SlowBlob() {
    Reply blob = Reply::Plain(200, "");
    blob.filler = kBlobSize;
    blob.chunk_size = 64 * 1024;
    blob.chunk_delay = milliseconds(100);
    return blob;
  }

  // Runs corvane on a new terminal (standard error always on it) to its end.
  TerminalRun RunOnTerminal(const std::vector<std::string>& args, StdoutTo stdout_to,
                            std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> env = ServiceEnv();
    env.insert(extra.begin(), extra.end());
    std::vector<std::string> entries;
    for (const auto& [name, value] : sandbox_.Env(env)) entries.push_back(name + "=" + value);
    PtyProcess process(CORVANE_BIN, args, entries, stdout_to);
    TerminalRun run;
    run.status = process.Wait(milliseconds(60000));
    run.terminal = process.output();
    run.out = process.captured_stdout();
    return run;
  }

  test::TempDir dir_;
};

TEST_F(ProgressE2E, ADownloadShowsALineThatLeavesNothingBehind) {
  ServeSlowFile();
  const std::string path = dir_.Path("out.bin");
  test::RunResult piped = Run({"files", "download", "F1", "--out", path});
  ASSERT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.err, "");  // off a terminal, nothing but the document

  TerminalRun run = RunOnTerminal({"files", "download", "F1", "--out", path}, StdoutTo::kTerminal);
  ASSERT_TRUE(run.status.exited && run.status.code == 0) << run.terminal;
  EXPECT_TRUE(ShowsProgress(run.terminal)) << run.terminal;
  EXPECT_NE(run.terminal.find(" / 1.00 MiB"), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find("] "), std::string::npos) << "no bar: " << run.terminal;
  EXPECT_EQ(test::ScreenText(run.terminal), test::ScreenText(AsTerminalGetsIt(piped.out)));
  Result<std::string> written = platform::ReadFile(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), kBlobSize);
}

TEST_F(ProgressE2E, CorvaneNoProgressTurnsItOff) {
  ServeSlowFile();
  const std::string path = dir_.Path("out.bin");
  test::RunResult piped = Run({"files", "download", "F1", "--out", path});
  ASSERT_EQ(piped.exit, 0) << piped.err;
  for (const char* off : {"1", "yes"}) {
    TerminalRun run = RunOnTerminal({"files", "download", "F1", "--out", path}, StdoutTo::kTerminal,
                                    {{"CORVANE_NO_PROGRESS", off}});
    ASSERT_TRUE(run.status.exited && run.status.code == 0) << run.terminal;
    EXPECT_EQ(run.terminal, AsTerminalGetsIt(piped.out)) << off;  // byte for byte
  }
}

TEST_F(ProgressE2E, DownloadToStandardOutputShowsALineOnlyWhenTheBytesGoElsewhere) {
  ServeSlowFile();
  TerminalRun on_screen = RunOnTerminal({"files", "download", "F1"}, StdoutTo::kTerminal);
  ASSERT_TRUE(on_screen.status.exited && on_screen.status.code == 0);
  EXPECT_EQ(on_screen.terminal.size(), kBlobSize);  // the bytes alone, no line among them
  EXPECT_EQ(on_screen.terminal.find('\r'), std::string::npos);

  TerminalRun piped = RunOnTerminal({"files", "download", "F1"}, StdoutTo::kPipe);
  ASSERT_TRUE(piped.status.exited && piped.status.code == 0) << piped.terminal;
  EXPECT_EQ(piped.out.size(), kBlobSize);
  EXPECT_TRUE(ShowsProgress(piped.terminal)) << piped.terminal;
  EXPECT_EQ(test::ScreenText(piped.terminal), "");
}

TEST_F(ProgressE2E, AFailedDownloadErasesTheLineBeforeTheError) {
  Reply broken = SlowBlob();
  broken.close_after = kBlobSize / 2;
  ServeSlowFile(broken);
  const std::string path = dir_.Path("out.bin");
  test::RunResult piped = Run({"files", "download", "F1", "--out", path});
  ASSERT_EQ(piped.exit, 1);
  ASSERT_NE(piped.err, "");

  TerminalRun run = RunOnTerminal({"files", "download", "F1", "--out", path}, StdoutTo::kPipe);
  ASSERT_TRUE(run.status.exited && run.status.code == 1) << run.terminal;
  EXPECT_TRUE(ShowsProgress(run.terminal)) << run.terminal;
  EXPECT_EQ(test::ScreenText(run.terminal), test::ScreenText(AsTerminalGetsIt(piped.err)));
}

TEST_F(ProgressE2E, AnUploadShowsALineUntilTheReplyIsPrinted) {
  server_.On("POST", Api("/files"), [](const RecordedRequest&) {
    Reply reply = Reply::Json(201, R"({"id":"F9","name":"up.bin"})");
    reply.delay = milliseconds(1500);  // the service takes its time after the last byte
    return reply;
  });
  test::WriteTestFile(dir_.Path("up.bin"), std::string(256 * 1024, 'u'));
  test::RunResult piped = Run({"files", "upload", dir_.Path("up.bin")});
  ASSERT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  TerminalRun run = RunOnTerminal({"files", "upload", dir_.Path("up.bin")}, StdoutTo::kTerminal);
  ASSERT_TRUE(run.status.exited && run.status.code == 0) << run.terminal;
  EXPECT_NE(run.terminal.find("100% "), std::string::npos) << run.terminal;
  EXPECT_EQ(test::ScreenText(run.terminal), test::ScreenText(AsTerminalGetsIt(piped.out)));
}

TEST_F(ProgressE2E, ListAllCountsPagesAndItems) {
  server_.On("GET", Api("/cases"), [](const RecordedRequest& request) {
    int page = request.query.empty() ? 0 : request.query.back() - '0';
    std::string more =
        page < 3 ? R"(,"has_more":true,"next_cursor":")" + std::to_string(page + 1) + "\"" : "";
    Reply reply =
        Reply::Json(200, R"({"data":[{"id":"a)" + std::to_string(page) + R"("},{"id":"b)" +
                             std::to_string(page) + "\"}]" + more + "}");
    reply.delay = milliseconds(400);
    return reply;
  });
  test::RunResult piped = Run({"cases", "list", "--all"});
  ASSERT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  TerminalRun run = RunOnTerminal({"cases", "list", "--all"}, StdoutTo::kTerminal);
  ASSERT_TRUE(run.status.exited && run.status.code == 0) << run.terminal;
  EXPECT_NE(run.terminal.find(" pages, "), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" items"), std::string::npos) << run.terminal;
  EXPECT_EQ(test::ScreenText(run.terminal), test::ScreenText(AsTerminalGetsIt(piped.out)));
}

// Ctrl-C in the middle of a transfer ends corvane by SIGINT, and the line goes with it: the
// screen is left blank, "^C" echo included, whether a file was being written, the bytes went to
// a pipe, or an upload waited for its reply.
TEST_F(ProgressE2E, CtrlCErasesTheLineOnTheWayOut) {
  ServeSlowFile();
  server_.On("POST", Api("/files"), [](const RecordedRequest&) {
    Reply reply = Reply::Json(201, R"({"id":"F9"})");
    reply.delay = milliseconds(3000);
    return reply;
  });
  test::WriteTestFile(dir_.Path("up.bin"), std::string(256 * 1024, 'u'));
  struct Case {
    std::vector<std::string> args;
    StdoutTo stdout_to;
    std::string shown;  // a part of the line, seen before the key is pressed
  };
  const Case cases[] = {
      {{"files", "download", "F1", "--out", dir_.Path("out.bin")}, StdoutTo::kTerminal, " / 1.00"},
      {{"files", "download", "F1"}, StdoutTo::kPipe, " / 1.00"},
      {{"files", "upload", dir_.Path("up.bin")}, StdoutTo::kTerminal, "100% "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> env;
    for (const auto& [name, value] : sandbox_.Env(ServiceEnv())) env.push_back(name + "=" + value);
    PtyProcess process(CORVANE_BIN, c.args, env, c.stdout_to);
    ASSERT_TRUE(process.ReadUntil(c.shown)) << process.output();
    process.Write("\x03");
    test::ExitStatus status = process.Wait(milliseconds(60000));
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGINT);
    EXPECT_NE(process.output().find("^C"), std::string::npos) << process.output();
    EXPECT_EQ(test::ScreenText(process.output()), "") << process.output();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("out.bin")));
}

}  // namespace
}  // namespace corvane
