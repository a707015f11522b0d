// A saved key stays with its instance: it goes only to the origin it was saved for, and no
// core file of corvane or corvane-mcp can hold it.
#include <sys/resource.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/pty.h"
#include "support/run.h"

namespace corvane {
namespace {

using test::EnvelopeMessage;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;
using test::RunResult;
using test::Sandbox;

class KeyScopeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (FakeServer* server : {&saved_, &other_}) {
      server->OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"id":"u_1"})"); });
    }
    test::WriteInstance(sandbox_, "dev", "sk-saved", saved_.url());
    test::WriteRoot(sandbox_, "dev");
  }

  RunResult Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    return test::RunCorvane(sandbox_, std::move(args), env);
  }

  Sandbox sandbox_;
  FakeServer saved_;
  FakeServer other_;  // another port of the same host: another origin
};

TEST_F(KeyScopeE2E, AnotherOriginGetsNoSavedKeyAndNoRequest) {
  const std::string message = "the key saved for instance \"dev\" is for " + saved_.url() +
                              "; set CORVANE_API_KEY to send a key to " + other_.url();
  const std::vector<std::vector<std::string>> commands = {
      {"spaces", "list"}, {"cases", "get", "c_1"}, {"users", "me"}, {"auth", "status"}};
  for (const auto& command : commands) {
    std::vector<std::string> flagged = command;
    flagged.insert(flagged.end(), {"--base-url", other_.url() + "/api"});
    for (const RunResult& result :
         {Run(flagged), Run(command, {{"CORVANE_BASE_URL", other_.url()}})}) {
      EXPECT_EQ(result.exit, 1) << command[0] << " " << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(EnvelopeMessage(result.err), message) << command[0];
    }
  }
  EXPECT_TRUE(other_.requests().empty());
  EXPECT_TRUE(saved_.requests().empty());
}

TEST_F(KeyScopeE2E, TheSameOriginAndAHandedOverKeyStillWork) {
  // Another path and trailing slashes on the saved origin keep the saved key.
  RunResult same = Run({"users", "me", "--base-url", saved_.url() + "//"});
  ASSERT_EQ(same.exit, 0) << same.err;
  EXPECT_EQ(saved_.last().Header("Authorization"), "Bearer sk-saved");

  // A key from the environment goes where the base URL says, for commands and auth status.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"users", "me"}, std::vector<std::string>{"auth", "status"}}) {
    RunResult handed =
        Run(command, {{"CORVANE_BASE_URL", other_.url()}, {"CORVANE_API_KEY", "sk-env"}});
    ASSERT_EQ(handed.exit, 0) << handed.err;
    EXPECT_EQ(other_.last().Header("Authorization"), "Bearer sk-env");
  }
}

// The "Max core file size" soft and hard limits of a running process, as /proc shows them.
std::string CoreLimits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Max core file size")) {
      std::istringstream fields(line.substr(sizeof("Max core file size") - 1));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "not found";
}

TEST(CoreFileE2E, NeitherProgramCanWriteACoreFile) {
  // Core files must be allowed to this test, or the programs could not show that they forbid
  // them for themselves.
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
  if (limit.rlim_max == 0) GTEST_SKIP() << "core files are forbidden to this test already";
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &limit), 0);

  Sandbox sandbox;
  std::vector<std::string> env;
  for (const auto& [key, value] : sandbox.Env()) env.push_back(key + "=" + value);

  // corvane, waiting at the key prompt with nothing typed yet.
  test::PtyProcess login(CORVANE_BIN, {"auth", "login", "localhost:1"}, env);
  ASSERT_TRUE(login.ReadUntil("Paste your API key: ")) << login.output();
  EXPECT_EQ(CoreLimits(login.pid()), "0 0");

  // corvane-mcp, once it has answered a first request (the terminal echoes the request itself).
  test::PtyProcess server(CORVANE_MCP_BIN, {}, env);
  server.Write("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n");
  ASSERT_TRUE(server.ReadUntil("\"result\"")) << server.output();
  EXPECT_EQ(CoreLimits(server.pid()), "0 0");
}

}  // namespace
}  // namespace corvane
