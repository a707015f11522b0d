// What reaches a terminal: C1 control characters escaped on standard error and on a terminal's
// standard output (pipes and files get the bytes as they came), and downloads onto a terminal
// only when they are text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_fixture.h"
#include "support/pty.h"
#include "support/screen.h"

namespace corvane {
namespace {

using test::PtyProcess;
using test::RecordedRequest;
using test::Reply;
using test::RunResult;
using test::StdoutTo;

// CSI and OSC as C1 characters in UTF-8, and CSI as a lone byte: each would steer a terminal.
const std::string kSteering =
    "a\xc2\x9b"
    "2J b\xc2\x9d"
    "0;t c\x9b"
    "31m";
// The same, escaped as JSON escapes it.
const std::string kEscaped = R"(a\u009b2J b\u009d0;t c\u009b31m)";

// No byte of a C1 character, in UTF-8 or alone, is in `text` (the tests' texts hold no other
// character with such a byte).
bool HoldsNoC1(const std::string& text) {
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xe0) == 0x80) return false;
  }
  return true;
}

class TerminalE2E : public FilesE2E {
 protected:
  struct TerminalRun {
    test::ExitStatus status;
    std::string terminal;  // what the terminal received: standard error, and output if it is one
    std::string out;       // standard output under StdoutTo::kPipe
  };

  TerminalRun RunOnTerminal(const std::vector<std::string>& args, StdoutTo stdout_to) const {
    std::vector<std::string> entries;
    for (const auto& [name, value] : sandbox_.Env(ServiceEnv())) {
      entries.push_back(name + "=" + value);
    }
    PtyProcess process(CORVANE_BIN, args, entries, stdout_to);
    TerminalRun run;
    run.status = process.Wait();
    run.terminal = process.output();
    run.out = process.captured_stdout();
    return run;
  }

  test::TempDir dir_;
};

TEST_F(TerminalE2E, StandardErrorNeverGetsC1Characters) {
  // A service's error body, and the envelope quoting what the service sent.
  server_.On("GET", Api("/spaces/S1"), [](const RecordedRequest&) {
    return Reply::Json(404, R"({"error":{"message":")" + kSteering + R"("}})");
  });
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"id":"x"})"); });
  RunResult body = Run({"spaces", "get", "S1"});
  EXPECT_EQ(body.exit, 4);
  EXPECT_EQ(body.err, "{\n  \"error\": {\n    \"message\": \"" + kEscaped + "\"\n  }\n}\n");

  RunResult envelope = Run({"files", "download", "F" + kSteering});
  EXPECT_EQ(envelope.exit, 1);
  EXPECT_TRUE(HoldsNoC1(envelope.err)) << envelope.err;
  // The envelope writes the lone byte as the JSON writer writes any byte that is not UTF-8.
  EXPECT_NE(envelope.err.find(R"(file Fa\u009b2J b\u009d0;t c\ufffd31m has no download_url)"),
            std::string::npos)
      << envelope.err;
}

TEST_F(TerminalE2E, ATerminalGetsC1CharactersEscapedAndAPipeGetsThemAsTheyCame) {
  server_.On("GET", Api("/spaces/S1"), [](const RecordedRequest&) {
    return Reply::Json(200, R"({"name":")" + kSteering + R"("})");
  });
  RunResult piped = Run({"spaces", "get", "S1"});
  ASSERT_EQ(piped.exit, 0) << piped.err;
  EXPECT_EQ(piped.out, "{\n  \"name\": \"" + kSteering + "\"\n}\n");

  TerminalRun shown = RunOnTerminal({"spaces", "get", "S1"}, StdoutTo::kTerminal);
  ASSERT_TRUE(shown.status.exited && shown.status.code == 0) << shown.terminal;
  EXPECT_EQ(shown.terminal, "{\r\n  \"name\": \"" + kEscaped + "\"\r\n}\r\n");
}

TEST_F(TerminalE2E, ADownloadOntoATerminalMustBeText) {
  ServeFile(Reply::Plain(200, kBlob));
  TerminalRun refused = RunOnTerminal({"files", "download", "F1"}, StdoutTo::kTerminal);
  ASSERT_TRUE(refused.status.exited) << refused.terminal;
  EXPECT_EQ(refused.status.code, 1);
  EXPECT_EQ(test::EnvelopeMessage(refused.terminal),
            "file F1 is not text: save it with --out FILE, or use --out - to write it to the "
            "terminal anyway");
  EXPECT_EQ(refused.terminal.find("PNG"), std::string::npos) << refused.terminal;

  // Asked for, the bytes go to the terminal; a pipe gets them without asking.
  TerminalRun anyway =
      RunOnTerminal({"files", "download", "F1", "--out", "-"}, StdoutTo::kTerminal);
  ASSERT_TRUE(anyway.status.exited && anyway.status.code == 0) << anyway.terminal;
  EXPECT_NE(anyway.terminal.find("PNG"), std::string::npos) << anyway.terminal;
  TerminalRun piped = RunOnTerminal({"files", "download", "F1"}, StdoutTo::kPipe);
  ASSERT_TRUE(piped.status.exited && piped.status.code == 0) << piped.terminal;
  EXPECT_EQ(piped.out, kBlob);
}

TEST_F(TerminalE2E, TextAndEscapeSequencesOntoATerminal) {
  struct Case {
    std::string bytes;
    bool shown;
  };
  const Case cases[] = {
      {"caf\xc3\xa9\tline\r\nnext\n", true},  {"", true},
      {"red: \x1b[31malert\x1b[0m\n", false}, {"title: \x1b]0;pwned\a\n", false},
      {"csi: " + kSteering + "\n", false},    {"latin-1: caf\xe9\n", false},
  };
  for (const Case& c : cases) {
    ServeFile(Reply::Plain(200, c.bytes));
    TerminalRun run = RunOnTerminal({"files", "download", "F1"}, StdoutTo::kTerminal);
    ASSERT_TRUE(run.status.exited) << c.bytes;
    EXPECT_EQ(run.status.code, c.shown ? 0 : 1) << c.bytes << ": " << run.terminal;
    if (c.shown) {
      EXPECT_EQ(test::ScreenText(run.terminal), test::ScreenText(c.bytes)) << c.bytes;
    } else {
      EXPECT_EQ(run.terminal.find('\x1b'), std::string::npos) << run.terminal;
      EXPECT_TRUE(HoldsNoC1(run.terminal)) << run.terminal;
    }
  }
}

}  // namespace
}  // namespace corvane
