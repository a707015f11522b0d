// `corvane auth login` on the real binary without a terminal: where the key comes from, how
// the service's answer decides the outcome, what is saved, and how the instance argument is
// normalised (seen through the requests and the saved files, never through the network).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "cmd/version.h"
#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/raw_server.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::EnvelopeMessage;
using test::FakeServer;
using test::RawServer;
using test::RecordedRequest;
using test::Reply;
using test::RunCorvane;
using test::RunResult;
using test::Sandbox;

constexpr const char* kUserPath = "/api/v1/public/users/me";
const std::string kHome = build::kHomeDomain;

// A port on 127.0.0.1 that is bound but never listens: connecting to it is refused, and no
// other process can take it while the test runs.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class LoginE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.On("GET", kUserPath,
               [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"u_1"})"); });
  }

  std::string port() const { return std::to_string(server_.port()); }
  /// The instance argument that reaches the fake server, and what login makes of it.
  std::string argument() const { return "127.0.0.1:" + port(); }
  std::string name() const { return "127.0.0.1-" + port(); }
  std::string dir() const { return test::ConfigDir(sandbox_); }

  RunResult Login(std::vector<std::string> args, std::optional<std::string> stdin_text,
                  const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), {"auth", "login"});
    return RunCorvane(sandbox_, std::move(args), env, std::move(stdin_text));
  }

  static std::string LoginDocument(const std::string& name, const std::string& base_url) {
    return "{\n  \"instance\": \"" + name + "\",\n  \"base_url\": \"" + base_url +
           "\",\n  \"status\": \"authenticated\"\n}\n";
  }

  Sandbox sandbox_;
  FakeServer server_;
};

TEST_F(LoginE2E, PipedKeyIsVerifiedSavedAndMadeCurrent) {
  // An earlier login to the same instance is replaced; another current instance gives way.
  test::WriteInstance(sandbox_, name(), "sk-old", "http://old");
  test::WriteInstance(sandbox_, "other", "sk-other", "https://other.example");
  test::WriteRoot(sandbox_, "other");

  RunResult result = Login({argument()}, " \t sk-piped-key \n", {{"CORVANE_API_KEY", "sk-env"}});
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out, LoginDocument(name(), server_.url()));
  EXPECT_EQ(result.err, "Logged in to " + server_.url() + " (instance \"" + name() +
                            "\") and set as current.\n");

  ASSERT_EQ(server_.requests().size(), 1u);
  RecordedRequest request = server_.last();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, kUserPath);
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-piped-key");
  EXPECT_EQ(request.Header("User-Agent"), "corvane/" + cmd::cliVersion());

  EXPECT_EQ(test::ReadConfigFile(sandbox_, name() + ".json"),
            test::InstanceFileText("sk-piped-key", server_.url()));
  EXPECT_EQ(test::ReadConfigFile(sandbox_, "config.json"), test::RootFileText(name()));
  EXPECT_EQ(test::ReadConfigFile(sandbox_, "other.json"),
            test::InstanceFileText("sk-other", "https://other.example"));
}

TEST_F(LoginE2E, KeyNeverShowsAndItsFilesArePrivate) {
  const std::string key = "sk-secret-0123456789";
  RunResult result = Login({argument()}, key);
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out.find(key), std::string::npos);
  EXPECT_EQ(result.err.find(key), std::string::npos);
  EXPECT_EQ(test::FileMode(dir()), 0700u);
  EXPECT_EQ(test::FileMode(dir() + "/" + name() + ".json"), 0600u);
  EXPECT_EQ(test::FileMode(dir() + "/config.json"), 0600u);

  // Nor in a failure: the service refuses the key and echoes it back in its body.
  server_.On("GET", kUserPath, [&key](const RecordedRequest&) {
    return Reply::Json(401, R"({"error":{"message":"bad key )" + key + R"("}})");
  });
  RunResult refused = Login({argument()}, key);
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(refused.err.find(key), std::string::npos) << refused.err;
}

TEST_F(LoginE2E, EmptyPipeFallsBackToTheEnvironmentTakenVerbatim) {
  for (const std::optional<std::string>& input :
       {std::optional<std::string>(""), std::optional<std::string>(" \n\t\n"),
        std::optional<std::string>()}) {
    RunResult result = Login({argument()}, input, {{"CORVANE_API_KEY", "  sk env key "}});
    ASSERT_EQ(result.exit, 0) << result.err;
    // The server drops the trailing blank of a header value as HTTP allows; the file keeps it.
    EXPECT_EQ(server_.last().Header("Authorization"), "Bearer   sk env key");
    EXPECT_EQ(test::ReadConfigFile(sandbox_, name() + ".json"),
              test::InstanceFileText("  sk env key ", server_.url()));
  }
}

TEST_F(LoginE2E, NoKeyAnywhereFailsWithoutAskingTheService) {
  for (const std::optional<std::string>& input :
       {std::optional<std::string>(), std::optional<std::string>("  \n")}) {
    RunResult result = Login({argument()}, input);
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result.err), "no API key: pipe it via stdin or set CORVANE_API_KEY");
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(test::SnapshotDir(dir()).empty());  // not even the directory was made
}

// Failed logins: the configuration directory stays exactly as it was, byte for byte and mode
// for mode, including an earlier file of the same instance name.
TEST_F(LoginE2E, FailedVerificationChangesNothing) {
  struct Case {
    int status;
    std::string body;
    int exit;
    std::string err;  // the whole standard error
  };
  const std::string refused = "authentication failed for " + server_.url() + ": invalid API key";
  const Case cases[] = {
      {401, R"({"error":{"code":"unauthorized","message":"invalid token"}})", 1,
       "{\n  \"error\": {\n    \"message\": \"" + refused + "\"\n  }\n}\n"},
      {403, "", 1, "{\n  \"error\": {\n    \"message\": \"" + refused + "\"\n  }\n}\n"},
      // Any other API error stays wrapped and is reported as the service's own body.
      {404, R"({"error":{"code":"not_found","message":"no such user"}})", 4,
       "{\n  \"error\": {\n    \"code\": \"not_found\",\n    \"message\": \"no such user\"\n"
       "  }\n}\n"},
      {422, R"({"error":{"code":"invalid","message":"bad"}})", 5,
       "{\n  \"error\": {\n    \"code\": \"invalid\",\n    \"message\": \"bad\"\n  }\n}\n"},
      {500, R"({"error":{"message":"boom"}})", 1,
       "{\n  \"error\": {\n    \"message\": \"boom\"\n  }\n}\n"},
  };
  test::WriteInstance(sandbox_, name(), "sk-old", "http://old");
  test::WriteRoot(sandbox_, "elsewhere");
  const auto before = test::SnapshotDir(dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.On("GET", kUserPath,
               [&c](const RecordedRequest&) { return Reply::Json(c.status, c.body); });
    RunResult result = Login({argument()}, "sk-new");
    EXPECT_EQ(result.exit, c.exit);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(test::SnapshotDir(dir()), before);
  }
}

TEST_F(LoginE2E, UnreachableInstanceNamesTheBaseURLAndTheCause) {
  RefusingPort closed;
  const std::string base = "http://localhost:" + closed.port();
  RunResult result = Login({"localhost:" + closed.port()}, "sk-key");
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(EnvelopeMessage(result.err), "could not reach " + base + ": Get \"" + base + kUserPath +
                                             "\": connect: connection refused");
  EXPECT_TRUE(test::SnapshotDir(dir()).empty());
}

TEST_F(LoginE2E, PositionalArgumentOutranksTheInstanceFlag) {
  RefusingPort closed;
  const std::string elsewhere = "localhost:" + closed.port();

  RunResult positional = Login({argument(), "--instance", elsewhere}, "sk-key");
  ASSERT_EQ(positional.exit, 0) << positional.err;
  EXPECT_EQ(positional.out, LoginDocument(name(), server_.url()));

  RunResult flag = Login({"-i", argument()}, "sk-key");
  ASSERT_EQ(flag.exit, 0) << flag.err;
  EXPECT_EQ(flag.out, LoginDocument(name(), server_.url()));

  // An empty positional argument is an argument: the flag does not stand in for it.
  RunResult empty = Login({"", "--instance", argument()}, "sk-key");
  EXPECT_EQ(empty.exit, 1);
  EXPECT_EQ(EnvelopeMessage(empty.err), "empty instance");

  // --base-url plays no part in login.
  RunResult base_flag = Login({argument(), "--base-url", "http://" + elsewhere}, "sk-key",
                              {{"CORVANE_BASE_URL", "http://" + elsewhere}});
  ASSERT_EQ(base_flag.exit, 0) << base_flag.err;
  EXPECT_EQ(server_.requests().size(), 3u);

  RunResult two = Login({"a", "b"}, "sk-key");
  EXPECT_EQ(two.exit, 1);
  EXPECT_EQ(EnvelopeMessage(two.err), "accepts at most 1 arg(s), received 2");
}

TEST_F(LoginE2E, LocalAddressesKeepTheirPortAndAlwaysUsePlainHTTP) {
  struct Case {
    std::string argument;
    std::string name;
    std::string base_url;
  };
  const Case cases[] = {
      {"localhost:" + port(), "localhost-" + port(), "http://localhost:" + port()},
      {"HTTPS://127.0.0.1:" + port() + "/x?y#z ", name(), server_.url()},
  };
  for (const Case& c : cases) {
    RunResult result = Login({c.argument}, "sk-key");
    ASSERT_EQ(result.exit, 0) << c.argument << ": " << result.err;
    EXPECT_EQ(result.out, LoginDocument(c.name, c.base_url));
    EXPECT_EQ(test::ReadConfigFile(sandbox_, c.name + ".json"),
              test::InstanceFileText("sk-key", c.base_url));
  }
  // The IPv6 loopback in brackets is local too (nothing of ours listens there).
  RefusingPort closed;
  RunResult v6 = Login({"[::1]:" + closed.port()}, "sk-key");
  EXPECT_EQ(v6.exit, 1);
  EXPECT_EQ(
      EnvelopeMessage(v6.err).rfind("could not reach http://[::1]:" + closed.port() + ": ", 0), 0u)
      << v6.err;
}

TEST_F(LoginE2E, InvalidInstanceArguments) {
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "empty instance"},
      {" HTTPS:// ", "invalid instance \" HTTPS:// \""},
      {":8080", "invalid instance \":8080\""},
  };
  for (const auto& [argument, message] : cases) {
    RunResult result = Login({argument}, "sk-key");
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(EnvelopeMessage(result.err), message);
  }
  EXPECT_TRUE(server_.requests().empty());
}

// Hosts of the home domain are reached through a plain-HTTP proxy (the fake server), so that
// the whole login runs without the network.
TEST_F(LoginE2E, HomeDomainHostsThroughAProxy) {
  struct Case {
    std::string argument;
    std::string name;
    std::string base_url;
  };
  const Case cases[] = {
      {"http://dev", "dev", "http://dev." + kHome},
      {"HTTP://Dev ", "dev", "http://dev." + kHome},
      {"http://dev." + kHome + ":8080/settings", "dev", "http://dev." + kHome + ":8080"},
      {"http://acme.example.com:8080/x", "acme.example.com-8080", "http://acme.example.com:8080"},
  };
  const std::map<std::string, std::string> proxy = {{"HTTP_PROXY", server_.url()}};
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  for (const Case& c : cases) {
    RunResult result = Login({c.argument}, "sk-key", proxy);
    ASSERT_EQ(result.exit, 0) << c.argument << ": " << result.err;
    EXPECT_EQ(server_.last().target, c.base_url + kUserPath);
    EXPECT_EQ(result.out, LoginDocument(c.name, c.base_url));
    EXPECT_EQ(test::ReadConfigFile(sandbox_, c.name + ".json"),
              test::InstanceFileText("sk-key", c.base_url));
    EXPECT_EQ(test::ReadConfigFile(sandbox_, "config.json"), test::RootFileText(c.name));
  }
}

// HTTPS instances: the proxy refuses the tunnel, which shows the host and port asked for and
// the base URL in the could-not-reach message; nothing leaves the machine.
TEST_F(LoginE2E, HttpsInstancesThroughARefusingProxy) {
  struct Case {
    std::vector<std::string> args;
    std::string base_url;
    std::string tunnel;
  };
  const Case cases[] = {
      {{}, "https://app." + kHome, "app." + kHome + ":443"},  // the default instance host
      {{"dev"}, "https://dev." + kHome, "dev." + kHome + ":443"},
      {{"dev:8080"}, "https://dev." + kHome + ":8080", "dev." + kHome + ":8080"},
      {{"https://dev." + kHome + "/settings?tab=1"},
       "https://dev." + kHome,
       "dev." + kHome + ":443"},
      {{"acme.example.com"}, "https://acme.example.com", "acme.example.com:443"},
  };
  RawServer proxy([](const std::string&) {
    return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  size_t tunnels = 0;
  for (const Case& c : cases) {
    RunResult result = Login(c.args, "sk-tunnel-key", {{"HTTPS_PROXY", proxy.url()}});
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(
        EnvelopeMessage(result.err)
            .rfind("could not reach " + c.base_url + ": Get \"" + c.base_url + kUserPath + "\": ",
                   0),
        0u)
        << result.err;
    std::vector<std::string> heads = proxy.heads();
    ASSERT_EQ(heads.size(), ++tunnels);
    EXPECT_EQ(heads.back().rfind("CONNECT " + c.tunnel + " HTTP/1.1\r\n", 0), 0u) << heads.back();
    EXPECT_EQ(heads.back().find("sk-tunnel-key"), std::string::npos);
  }
  EXPECT_TRUE(test::SnapshotDir(dir()).empty());
}

}  // namespace
}  // namespace corvane
