// `corvane auth status` and `corvane auth logout` on the real binary.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/version.h"
#include "config/normalize.h"
#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/run.h"

namespace corvane {
namespace {

using test::EnvelopeMessage;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;
using test::RunCorvane;
using test::RunResult;
using test::Sandbox;

// Runs the built binary's status and logout commands in a sandboxed home and checks exit code,
// both output streams and what is left on disk. The status tests point a saved instance at a local
// fake server, so they can also check the request that was sent; a test that expects an answer has
// to register it before it runs the command. The logout tests use no server and judge only output
// and configuration files. Directory snapshots taken before and after a run show that nothing was
// written.
constexpr const char* kUserPath = "/api/v1/public/users/me";

// Each test starts with one saved instance, dev, which is also the current one. SetUp registers no
// reply, so a test that needs one calls ReplyWith first.
class StatusE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteInstance(sandbox_, "dev", "sk-dev", server_.url());
    test::WriteRoot(sandbox_, "dev");
  }

  void ReplyWith(int status, std::string body) {
    // The handler runs later, when the binary sends its request, so it captures status and body by
    // value; references to these parameters would dangle by then. Calling ReplyWith again changes
    // the answer for the next run.
    server_.On("GET", kUserPath,
               [status, body](const RecordedRequest&) { return Reply::Json(status, body); });
  }

  RunResult Status(std::vector<std::string> args = {},
                   const std::map<std::string, std::string>& env = {}) {
    // The command words go in front, so {"-o", "yaml"} runs as `auth status -o yaml`.
    args.insert(args.begin(), {"auth", "status"});
    return RunCorvane(sandbox_, std::move(args), env);
  }

  Sandbox sandbox_;
  FakeServer server_;
};

TEST_F(StatusE2E, ShowsTheUserEmbeddedAndReindented) {
  ReplyWith(200, "{ \"id\" : \"u_1\",\n \"name\": \"A <b> & c\", \"tags\": [ ] }");
  const auto before = test::SnapshotDir(test::ConfigDir(sandbox_));
  RunResult result = Status({"-o", "yaml"});  // the output format plays no part here
  // Fatal on failure, because the checks on server_.last() below need a request to have been made.
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "{\n"
            "  \"instance\": \"dev\",\n"
            "  \"base_url\": \"" +
                server_.url() +
                "\",\n"
                "  \"status\": \"ok\",\n"
                "  \"user\": {\n"
                "    \"id\": \"u_1\",\n"
                "    \"name\": \"A \\u003cb\\u003e \\u0026 c\",\n"
                "    \"tags\": []\n"
                "  }\n"
                "}\n");
  EXPECT_EQ(server_.last().target, kUserPath);
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-dev");
  EXPECT_EQ(server_.last().Header("User-Agent"), "corvane/" + cmd::cliVersion());
  // A status run must leave the configuration directory exactly as it found it.
  EXPECT_EQ(test::SnapshotDir(test::ConfigDir(sandbox_)), before);
}

TEST_F(StatusE2E, BaseURLFlagIsReportedAsGivenAndRequestedWithoutTheSlash) {
  ReplyWith(200, R"({"id":"u_2"})");
  // The key of the current instance goes with the flag's base URL.
  RunResult result = Status({"--base-url", server_.url() + "//"});
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_NE(
      result.out.find("  \"instance\": \"dev\",\n  \"base_url\": \"" + server_.url() + "//\",\n"),
      std::string::npos)
      << result.out;
  // Both trailing slashes are dropped before the path is appended; otherwise the target would
  // begin with extra slashes. The output above still shows them.
  EXPECT_EQ(server_.last().target, kUserPath);
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-dev");

  // Nothing saved at all: the environment alone names base URL and key; the instance is empty.
  Sandbox empty;
  RunResult bare =
      RunCorvane(empty, {"auth", "status"},
                 {{"CORVANE_BASE_URL", server_.url() + "/"}, {"CORVANE_API_KEY", "sk-env"}});
  ASSERT_EQ(bare.exit, 0) << bare.err;
  // rfind with position 0 is a prefix test: only the head of the document is compared, not the
  // user part.
  EXPECT_EQ(bare.out.rfind("{\n  \"instance\": \"\",\n  \"base_url\": \"" + server_.url() +
                               "/\",\n  \"status\": \"ok\",\n",
                           0),
            0u)
      << bare.out;
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-env");
}

TEST_F(StatusE2E, RefusedKeyIsTheServiceError) {
  // An error body from the service keeps its own code and message in the envelope, and the exit
  // code is 3 rather than 1.
  ReplyWith(401, R"({"error":{"code":"unauthorized","message":"invalid token"}})");
  RunResult refused = Status();
  EXPECT_EQ(refused.exit, 3);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "{\n  \"error\": {\n    \"code\": \"unauthorized\",\n    \"message\": \"invalid "
            "token\"\n  }\n}\n");

  // With an empty body there is no message to pass on, so the envelope carries the HTTP status and
  // a message built from it.
  ReplyWith(403, "");
  RunResult forbidden = Status();
  EXPECT_EQ(forbidden.exit, 3);
  EXPECT_EQ(forbidden.err,
            "{\n  \"error\": {\n    \"status\": 403,\n    \"message\": \"request failed (HTTP "
            "403)\"\n  }\n}\n");
}

TEST_F(StatusE2E, UserBodyThatIsNotOneJSONValueFails) {
  // All three arrive with status 200, so only parsing can fail. In "not json" the n starts the
  // literal null, which makes o the first wrong character; in "{} {}" the first object is complete
  // and the second brace is the error.
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {"not json", "invalid character 'o' in literal null (expecting 'u')"},
      {"{} {}", "invalid character '{' after top-level value"},
  };
  for (const auto& [body, message] : cases) {
    ReplyWith(200, body);
    RunResult result = Status();
    EXPECT_EQ(result.exit, 1) << body;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result.err), message) << body;
  }
}

TEST_F(StatusE2E, MissingCredentialsAndArguments) {
  Sandbox empty;
  // Base URL and key are both absent here, and the message names the base URL, so that one is
  // checked first.
  RunResult no_base = RunCorvane(empty, {"auth", "status"});
  EXPECT_EQ(no_base.exit, 1);
  EXPECT_EQ(EnvelopeMessage(no_base.err),
            "no base URL: run `corvane auth login` or set CORVANE_BASE_URL");

  // This instance has a base URL but an empty key, which counts as no key. dev stays current,
  // hence the --instance flag.
  test::WriteInstance(sandbox_, "keyless", "", server_.url());
  RunResult no_key = Status({"--instance", "keyless"});
  EXPECT_EQ(no_key.exit, 1);
  EXPECT_EQ(EnvelopeMessage(no_key.err),
            "no API key: run `corvane auth login` or set CORVANE_API_KEY");

  // Status takes no positional argument, not even the name of a saved instance.
  RunResult extra = Status({"dev"});
  EXPECT_EQ(extra.exit, 1);
  EXPECT_EQ(EnvelopeMessage(extra.err), "unknown command \"dev\" for \"corvane auth status\"");
  // All of these fail before any request is sent, even where the base URL is known.
  EXPECT_TRUE(server_.requests().empty());
}

class LogoutE2E : public ::testing::Test {
 protected:
  void SetUp() override { Seed(); }

  // Instances dev (current) and prod, written afresh.
  void Seed() {
    // Every file is rewritten because a logout deletes an instance file and may clear the current
    // name.
    test::WriteInstance(sandbox_, "dev", "sk-dev", "https://dev.example");
    test::WriteInstance(sandbox_, "prod", "sk-prod", "https://prod.example");
    test::WriteRoot(sandbox_, "dev");
  }

  RunResult Logout(std::vector<std::string> args) {
    args.insert(args.begin(), {"auth", "logout"});
    return RunCorvane(sandbox_, std::move(args));
  }

  // A file that does not exist reads as "<missing>", which is how the tests detect a removal.
  std::string Read(const std::string& name) { return test::ReadConfigFile(sandbox_, name); }
  std::string Path(const std::string& name) { return test::ConfigDir(sandbox_) + "/" + name; }

  Sandbox sandbox_;
};

TEST_F(LogoutE2E, ChoosesTheNameFromArgumentFlagOrCurrent) {
  struct Case {
    std::vector<std::string> args;
    std::string removed;
    std::string kept;
    std::string current_after;
  };
  // The argument wins over the flag, and the flag over the current instance. Removing dev, the
  // current one, leaves the current name empty; removing prod leaves dev current.
  const Case cases[] = {
      {{}, "dev", "prod", ""},
      {{"prod"}, "prod", "dev", "dev"},
      {{"--instance", "prod"}, "prod", "dev", "dev"},
      {{"dev", "-i", "prod"}, "dev", "prod", ""},
      {{"", "--instance", "prod"}, "dev", "prod", ""},  // empty argument: current, not the flag
  };
  for (const Case& c : cases) {
    // The previous case removed one of the two instances, so both must be restored first.
    Seed();
    RunResult result = Logout(c.args);
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\n  \"instance\": \"" + c.removed + "\",\n  \"status\": \"logged_out\"\n}\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Read(c.removed + ".json"), "<missing>");
    EXPECT_NE(Read(c.kept + ".json"), "<missing>");
    EXPECT_EQ(Read("config.json"), test::RootFileText(c.current_after));
  }
}

TEST_F(LogoutE2E, FailuresLeaveEverythingAsItWas) {
  // One snapshot serves all the cases, since none of them may change anything.
  const auto before = test::SnapshotDir(test::ConfigDir(sandbox_));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string host = config::DefaultInstanceHost();
  // The first three fail when the file is removed, so the message holds its full path; the last
  // fails on the argument count. The DEV case needs a file system that tells upper from lower
  // case, or dev.json would match.
  const Case cases[] = {
      {{"ghost"}, "remove " + Path("ghost.json") + ": no such file or directory"},
      // Names are stored names, never normalised: a host is not the instance it names.
      {{host}, "remove " + Path(host + ".json") + ": no such file or directory"},
      {{"DEV"}, "remove " + Path("DEV.json") + ": no such file or directory"},
      {{"a", "b"}, "accepts at most 1 arg(s), received 2"},
  };
  for (const Case& c : cases) {
    RunResult result = Logout(c.args);
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result.err), c.message);
  }
  EXPECT_EQ(test::SnapshotDir(test::ConfigDir(sandbox_)), before);
}

TEST_F(LogoutE2E, WithoutAnyNameThereIsNothingToLogOut) {
  // Both instances are still saved but none is current; logout must not pick one by itself.
  test::WriteRoot(sandbox_, "");
  RunResult result = Logout({});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(EnvelopeMessage(result.err), "no instance to log out: pass one as an argument");
  EXPECT_NE(Read("dev.json"), "<missing>");

  Sandbox empty;  // no configuration directory at all
  RunResult fresh = RunCorvane(empty, {"auth", "logout"});
  EXPECT_EQ(fresh.exit, 1);
  EXPECT_EQ(EnvelopeMessage(fresh.err), "no instance to log out: pass one as an argument");
}

// The document is formatted with %q quoting; an escape that JSON lacks (\a) makes it
// invalid JSON, which is then printed as formatted instead of re-indented.
TEST_F(LogoutE2E, NameWithAControlCharacterPrintsJSON) {
  // The name is the single byte 0x07, and the same raw byte begins the file name.
  test::WriteInstance(sandbox_, "\a", "sk-bell", "https://bell.example");
  RunResult result = Logout({"\a"});
  ASSERT_EQ(result.exit, 0) << result.err;
  // JSON's escape, where %q would write \a (which no JSON reader takes).
  EXPECT_EQ(result.out, "{\n  \"instance\": \"\\u0007\",\n  \"status\": \"logged_out\"\n}\n");
  // Escaping affects only the printed document, so the file is looked up by the raw byte.
  EXPECT_EQ(Read("\a.json"), "<missing>");
}

}  // namespace
}  // namespace corvane
