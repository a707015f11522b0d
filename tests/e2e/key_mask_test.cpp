// The API key in use never shows on standard error of the real binary, wherever it comes from
// (environment, saved instance, login) and however a server echoes it; success output on
// standard output passes through untouched.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_fixture.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// A key with the characters that JSON and URLs escape.
constexpr const char* kEchoedKey = "cvk_Zq81xLmPw4/t+e";

class KeyMaskE2E : public DataE2E {
 protected:
  std::map<std::string, std::string> KeyEnv(const std::string& key = kEchoedKey) const {
    return {{"CORVANE_BASE_URL", server_.url()}, {"CORVANE_API_KEY", key}};
  }
  RunResult RunWith(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                    std::optional<std::string> stdin_text = std::nullopt) const {
    return test::RunCorvane(CORVANE_BIN, sandbox_, std::move(args), env, std::move(stdin_text));
  }

  // Standard error holds no form of the key, only the mask, and is one JSON document.
  static void ExpectMasked(const RunResult& result) {
    EXPECT_EQ(result.err.find("Zq81xLmPw4"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("***"), std::string::npos) << result.err;
    EXPECT_TRUE(nlohmann::json::accept(result.err)) << result.err;
  }
};

TEST_F(KeyMaskE2E, EchoesInErrorBodiesAreMasked) {
  struct Case {
    std::string name;
    Reply reply;
    int exit;
  };
  const Case cases[] = {
      {"as is", Reply::Json(401, R"({"error":{"message":"refused: Bearer cvk_Zq81xLmPw4/t+e"}})"),
       3},
      {"JSON escapes",
       Reply::Json(403, R"({"error":{"message":"refused: Bearer cvk_Zq81xLmPw4\/t\u002Be"}})"), 3},
      {"in a member name and an array",
       Reply::Json(404, R"({"cvk_Zq81xLmPw4/t+e":["x cvk_Zq81xLmPw4/t+e y"]})"), 4},
      {"a proxy's escaped URL",
       Reply::Json(502, R"({"upstream":"https://h/?key=cvk_Zq81xLmPw4%2Ft%2Be"})"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("GET", Api("/spaces/s_1"), [&c](const RecordedRequest&) { return c.reply; });
    RunResult result = RunWith({"spaces", "get", "s_1"}, KeyEnv());
    EXPECT_EQ(result.exit, c.exit);
    EXPECT_EQ(result.out, "");
    ExpectMasked(result);
  }
}

TEST_F(KeyMaskE2E, TheRedirectLimitMessageQuotingTheKeyIsMasked) {
  server_.OnAny([](const RecordedRequest&) {
    return Reply::Redirect(302, "/api/v1/public/spaces/s_1?token=cvk_Zq81xLmPw4%2Ft%2Be");
  });
  RunResult result = RunWith({"spaces", "get", "s_1"}, KeyEnv());
  EXPECT_EQ(result.exit, 1);
  ExpectMasked(result);
  EXPECT_EQ(EnvelopeMessage(result),
            "Get \"/api/v1/public/spaces/s_1?token=***\": stopped after 10 redirects");
}

TEST_F(KeyMaskE2E, EveryWayTheKeyComesIsMasked) {
  server_.On("GET", Api("/users/me"), [](const RecordedRequest& request) {
    // Echoes whatever key came, as a careless service would.
    return Reply::Json(
        404, R"({"error":{"message":"no user for )" + request.Header("Authorization") + R"("}})");
  });
  // A saved instance, with nothing in the environment.
  test::WriteInstance(sandbox_, "dev", kEchoedKey, server_.url());
  test::WriteRoot(sandbox_, "dev");
  RunResult saved = RunWith({"users", "me"}, {});
  EXPECT_EQ(saved.exit, 4);
  ExpectMasked(saved);
  RunResult status = RunWith({"auth", "status"}, {});
  EXPECT_EQ(status.exit, 4);
  ExpectMasked(status);

  // The environment over the saved key.
  RunResult env = RunWith({"users", "me"}, {{"CORVANE_API_KEY", kEchoedKey}});
  EXPECT_EQ(env.exit, 4);
  ExpectMasked(env);

  // The key being logged in with: the service's body is reported (could not reach ...).
  RunResult login = RunWith({"auth", "login", "127.0.0.1:" + std::to_string(server_.port())}, {},
                            std::string(kEchoedKey) + "\n");
  EXPECT_EQ(login.exit, 4);
  ExpectMasked(login);
}

TEST_F(KeyMaskE2E, SuccessOutputAndShortKeysPassThrough) {
  const std::string body = R"({"id":"s_1","note":"made with cvk_Zq81xLmPw4/t+e"})";
  server_.On("GET", Api("/spaces/s_1"),
             [&body](const RecordedRequest&) { return Reply::Json(200, body); });
  RunResult ok = RunWith({"spaces", "get", "s_1"}, KeyEnv());
  EXPECT_EQ(ok.exit, 0) << ok.err;
  EXPECT_EQ(ok.out, "{\n  \"id\": \"s_1\",\n  \"note\": \"made with cvk_Zq81xLmPw4/t+e\"\n}\n");

  // Below 8 bytes a key is not masked: it would hide ordinary words.
  server_.On("GET", Api("/spaces/s_2"), [](const RecordedRequest&) {
    return Reply::Json(401, R"({"error":{"message":"refused: Bearer k-1234 key"}})");
  });
  RunResult short_key = RunWith({"spaces", "get", "s_2"}, KeyEnv("k-1234"));
  EXPECT_EQ(short_key.exit, 3);
  EXPECT_NE(short_key.err.find("Bearer k-1234 key"), std::string::npos) << short_key.err;
}

}  // namespace
}  // namespace corvane
