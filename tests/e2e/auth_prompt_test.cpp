// `corvane auth login` on a real pseudo-terminal: the token page handed to the browser opener
// (a recording stand-in on PATH), the hidden prompt and its byte rules, and every way out of it.
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/pty.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ExitStatus;
using test::FakeServer;
using test::PtyProcess;
using test::RecordedRequest;
using test::Reply;
using test::Sandbox;
using test::StdoutTo;
using test::TempDir;

constexpr const char* kPrompt = "Paste your API key: ";

bool hiddenMode(const termios& t) { return (t.c_lflag & ECHO) == 0; }
bool echoOn(const termios& t) { return (t.c_lflag & ECHO) != 0; }

class PromptE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.On("GET", "/api/v1/public/users/me",
               [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"u_1"})"); });
    // The opener stand-in writes its argument count and arguments, then renames the record
    // into place, so that a record that exists is complete.
    ASSERT_EQ(::mkdir(tmp_.Path("bin").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp_.Path("empty").c_str(), 0700), 0);
    const std::string opener = tmp_.Path("bin/" + std::string(platform::BrowserOpener()));
    test::WriteTestFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record() +
                                    ".tmp'\nmv '" + record() + ".tmp' '" + record() + "'\n");
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  }

  std::string record() const { return tmp_.Path("opened"); }
  std::string name() const { return "127.0.0.1-" + std::to_string(server_.port()); }
  std::string tokenPage() const {
    return server_.url() + "/personal-tokens?autoCreate=true&name=Corvane%20CLI";
  }

  /// The path with the recording opener, or one where no opener exists.
  std::string PathWithOpener() const { return tmp_.Path("bin") + ":/usr/bin:/bin"; }
  std::string PathWithoutOpener() const { return tmp_.Path("empty"); }

  /// Starts `corvane auth login <the fake server>` on a new terminal, stdout on a pipe.
  std::unique_ptr<PtyProcess> StartLogin(const std::string& path,
                                         std::map<std::string, std::string> extra = {}) {
    extra["PATH"] = path;
    std::vector<std::string> env;
    for (const auto& [key, value] : sandbox_.Env(extra)) {
      env.push_back(key + "=" + value);
    }
    return std::make_unique<PtyProcess>(
        CORVANE_BIN,
        std::vector<std::string>{"auth", "login", "127.0.0.1:" + std::to_string(server_.port())},
        env, StdoutTo::kPipe);
  }

  /// Waits until the prompt is shown and the terminal no longer echoes.
  static void AwaitPrompt(PtyProcess& login) {
    ASSERT_TRUE(login.ReadUntil(kPrompt)) << login.output();
    ASSERT_TRUE(login.WaitForAttributes(hiddenMode));
  }

  /// What the opener stand-in recorded, waiting for it to run; "" when it never did.
  std::string AwaitRecord() const {
    auto deadline = std::chrono::steady_clock::now() + PtyProcess::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(record());
      if (in) {
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }

  TempDir tmp_;
  Sandbox sandbox_;
  FakeServer server_;
};

TEST_F(PromptE2E, OpensTheTokenPageAndReadsTheKeyWithoutEcho) {
  auto login = StartLogin(PathWithOpener());
  AwaitPrompt(*login);
  EXPECT_EQ(login->output(),
            "Opened " + tokenPage() + " in your browser to create an API key.\r\n\r\n" + kPrompt);
  // The opener got the address as its one argument (and nothing else, the key included).
  EXPECT_EQ(AwaitRecord(), "1\n" + tokenPage() + "\n");

  // Backspace (0x08) is ours to apply, DEL the terminal's erase key; carriage return ends it.
  login->Write("sk-tyX\x7fpeZ\bd-key\r");
  ExitStatus status = login->Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << login->output();
  EXPECT_EQ(login->output(), "Opened " + tokenPage() +
                                 " in your browser to create an API key.\r\n"
                                 "\r\n" +
                                 kPrompt + "\r\nLogged in to " + server_.url() + " (instance \"" +
                                 name() + "\") and set as current.\r\n");
  EXPECT_EQ(login->captured_stdout(), "{\n  \"instance\": \"" + name() + "\",\n  \"base_url\": \"" +
                                          server_.url() +
                                          "\",\n  \"status\": \"authenticated\"\n}\n");
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-typed-key");
  EXPECT_EQ(test::ReadConfigFile(sandbox_, name() + ".json"),
            test::InstanceFileText("sk-typed-key", server_.url()));
  EXPECT_TRUE(echoOn(login->Attributes()));
}

TEST_F(PromptE2E, WithoutAnOpenerTheAddressIsPrinted) {
  auto login = StartLogin(PathWithoutOpener());
  AwaitPrompt(*login);
  EXPECT_EQ(login->output(),
            "Open this page to create an API key:\r\n  " + tokenPage() + "\r\n\r\n" + kPrompt);
  login->Write("  sk-padded \r");  // trimmed like a piped key
  EXPECT_EQ(login->Wait().code, 0) << login->output();
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-padded");
}

// An empty line, end of input, the interrupt and quit keys and the signals that end a process:
// each ends the login with nothing saved and the terminal echoing again.
TEST_F(PromptE2E, EveryOtherWayOutOfThePromptSavesNothing) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: send `signal` instead
    int exit;
    const char* message;  // in the envelope; nullptr for none
    int signal;
  };
  const Case cases[] = {
      {"empty line", " \t\r", 1, "no API key provided", 0},
      {"end of input", "\x04", 1, "EOF", 0},
      {"interrupt key", "sk-half\x03", 130, nullptr, 0},
      {"quit key", "sk-half\x1c", 130, nullptr, 0},
      {"terminate signal", nullptr, 130, nullptr, SIGTERM},
      {"hang-up signal", nullptr, 130, nullptr, SIGHUP},
      {"quit signal", nullptr, 130, nullptr, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto login = StartLogin(PathWithoutOpener());
    AwaitPrompt(*login);
    const size_t shown = login->output().size();
    if (c.typed != nullptr) {
      login->Write(c.typed);
    } else {
      login->Signal(c.signal);
    }
    ExitStatus status = login->Wait();
    EXPECT_TRUE(status.exited) << "ended by signal " << status.signal;
    EXPECT_EQ(status.code, c.exit);
    const std::string after = login->output().substr(shown);
    if (c.message == nullptr) {
      EXPECT_EQ(after, "\r\n");  // the line ended, nothing more
    } else {
      EXPECT_EQ(after.rfind("\r\n{\r\n  \"error\": {\r\n    \"message\": \"" +
                                std::string(c.message) + "\"\r\n  }\r\n}\r\n",
                            0),
                0u)
          << after;
    }
    EXPECT_EQ(login->captured_stdout(), "");
    EXPECT_TRUE(echoOn(login->Attributes()));
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(test::SnapshotDir(test::ConfigDir(sandbox_)).empty());
}

TEST_F(PromptE2E, KeyFromTheEnvironmentNeedsNoPrompt) {
  auto login = StartLogin(PathWithOpener(), {{"CORVANE_API_KEY", "sk-env"}});
  ExitStatus status = login->Wait();
  EXPECT_EQ(status.code, 0) << login->output();
  EXPECT_EQ(login->output().find(kPrompt), std::string::npos);
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-env");
  std::ifstream opened(record());
  EXPECT_FALSE(opened.good()) << "the browser was opened";
}

}  // namespace
}  // namespace corvane
