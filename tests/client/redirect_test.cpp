// Redirects: the ten-request limit, method and body rules, and where the API key may go.
#include <gtest/gtest.h>

#include <atomic>

#include "client/client.h"
#include "client/transport.h"
#include "client_fixture.h"
#include "support/test_certificates.h"

namespace corvane::client {
namespace {

using test::FakeServer;
using test::RecordedRequest;
using test::Reply;

class RedirectTest : public ClientFixture {};

TEST_F(RedirectTest, TenRequestsAtMost) {
  // /r/N redirects to /r/N+1 until N reaches `last`, which answers 200.
  std::atomic<int> last{9};
  server_.OnAny([&last](const RecordedRequest& request) {
    int n = std::stoi(request.path.substr(request.path.rfind('/') + 1));
    if (n >= last) return Reply::Json(200, R"({"n":)" + std::to_string(n) + "}");
    return Reply::Redirect(302, "/r/" + std::to_string(n + 1));
  });
  auto ten = client_.Do({"GET", "/r/0"});
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(*ten, R"({"n":9})");
  EXPECT_EQ(server_.requests().size(), 10u);

  last = 10;
  auto eleven = client_.Do({"GET", "/r/0"});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message(), R"(Get "/r/10": stopped after 10 redirects)");
  EXPECT_EQ(server_.requests().size(), 20u);
}

TEST_F(RedirectTest, MethodAndBodyByStatus) {
  struct Case {
    const char* method;
    int status;
    const char* then;
    bool body_kept;
  };
  const Case cases[] = {
      {"POST", 301, "GET", false},  {"POST", 302, "GET", false},   {"POST", 303, "GET", false},
      {"PATCH", 303, "GET", false}, {"DELETE", 302, "GET", false}, {"POST", 307, "POST", true},
      {"POST", 308, "POST", true},  {"PATCH", 307, "PATCH", true}, {"GET", 301, "GET", false},
  };
  for (const Case& c : cases) {
    int status = c.status;
    server_.On(c.method, "/api/v1/public/start",
               [status](const RecordedRequest&) { return Reply::Redirect(status, "next"); });
    server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
    StringSource payload(R"({"x":1})");
    bool has_body = std::string(c.method) != "GET" && std::string(c.method) != "DELETE";
    auto result = client_.Do({c.method, "/start", nullptr, has_body ? &payload : nullptr,
                              has_body ? "application/json" : ""});
    ASSERT_TRUE(result) << c.method << " " << c.status << ": " << result.error().message();
    RecordedRequest next = server_.last();
    EXPECT_EQ(next.target, "/api/v1/public/next") << c.method << " " << c.status;
    EXPECT_EQ(next.method, c.then) << c.method << " " << c.status;
    EXPECT_EQ(next.body, c.body_kept ? R"({"x":1})" : "") << c.method << " " << c.status;
    EXPECT_EQ(next.HasHeader("Content-Type"), c.body_kept) << c.method << " " << c.status;
    EXPECT_EQ(next.Header("Authorization"), std::string("Bearer ") + kKey);
  }
}

TEST_F(RedirectTest, HeadStaysHead) {
  server_.On("HEAD", "/a", [](const RecordedRequest&) { return Reply::Redirect(302, "/b"); });
  server_.OnAny([](const RecordedRequest&) { return Reply::Plain(200, "body not sent"); });
  Transport transport(kLimit);
  auto reply = transport.Send({"HEAD", server_.url() + "/a", {}, nullptr});
  ASSERT_TRUE(reply) << reply.error().error.message();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(server_.last().method, "HEAD");
  EXPECT_EQ(server_.last().target, "/b");
}

TEST_F(RedirectTest, RelativeLocationsResolveAgainstTheCurrentURL) {
  server_.On("GET", "/api/v1/public/cases/x",
             [](const RecordedRequest&) { return Reply::Redirect(301, "../other/./y?q=1"); });
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  ASSERT_TRUE(client_.Get("cases", "x"));
  EXPECT_EQ(server_.last().target, "/api/v1/public/other/y?q=1");
}

TEST_F(RedirectTest, AuthorizationStaysWithTheFirstHostAndNeverReturns) {
  FakeServer other;
  // 127.0.0.1 -> 127.0.0.1 on another port -> localhost -> back to 127.0.0.1.
  server_.On("GET", "/api/v1/public/users/me", [&other](const RecordedRequest&) {
    return Reply::Redirect(302, other.url() + "/same-host");
  });
  other.On("GET", "/same-host", [&other](const RecordedRequest&) {
    return Reply::Redirect(307, other.UrlWithHost("localhost") + "/other-host");
  });
  other.On("GET", "/other-host", [this](const RecordedRequest&) {
    return Reply::Redirect(302, server_.url() + "/back");
  });
  server_.On("GET", "/back", [](const RecordedRequest&) { return Reply::Json(200, "{}"); });

  Client client = New(server_.url(), kKey, kLimit);  // closes its connections before `other` stops
  auto result = client.Get("users", "me");
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(other.requests().size(), 2u);
  EXPECT_EQ(other.requests()[0].Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_FALSE(other.requests()[1].HasHeader("Authorization"));
  EXPECT_EQ(server_.last().target, "/back");
  EXPECT_FALSE(server_.last().HasHeader("Authorization"));
  // Accept goes everywhere; it carries no secret.
  EXPECT_EQ(server_.last().Header("Accept"), "application/json");
}

// evil.192.0.2.7 ends with the first host, yet an IP address has no subdomains. Through a
// proxy (192.0.2.7 is no loopback address), the proxy sees what each host would get.
TEST_F(RedirectTest, AnIPAddressSharesTheKeyWithNoName) {
  FakeServer proxy;
  test::ScopedEnv via("HTTP_PROXY", proxy.url());
  proxy.OnAny([](const RecordedRequest& request) {
    if (request.path.ends_with("/users/me")) return Reply::Redirect(302, "http://192.0.2.7/same");
    if (request.path.ends_with("/same")) return Reply::Redirect(302, "http://evil.192.0.2.7/x");
    return Reply::Json(200, "{}");
  });
  Client client = New("http://192.0.2.7", kKey, kLimit);
  auto result = client.Get("users", "me");
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(proxy.requests().size(), 3u);
  EXPECT_EQ(proxy.requests()[1].target, "http://192.0.2.7/same");
  EXPECT_EQ(proxy.requests()[1].Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(proxy.requests()[2].target, "http://evil.192.0.2.7/x");
  EXPECT_FALSE(proxy.requests()[2].HasHeader("Authorization"));
}

TEST_F(RedirectTest, AuthorizationIsDroppedWhenLeavingHttps) {
  test::ScopedEnv trust("SSL_CERT_FILE", test::TestCertificates::Get().ca_file);
  FakeServer secure(FakeServer::Tls::kYes);
  secure.OnAny(
      [this](const RecordedRequest&) { return Reply::Redirect(302, server_.url() + "/plain"); });
  server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  Client client = New(secure.url(), kKey, kLimit);
  auto result = client.Get("users", "me");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(secure.last().Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(server_.last().target, "/plain");
  EXPECT_FALSE(server_.last().HasHeader("Authorization"));
}

TEST_F(RedirectTest, RepliesThatAreNotFollowed) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const Case cases[] = {
      {302, {}},                    // no Location
      {302, {{"Location", ""}}},    // an empty one
      {304, {{"Location", "/x"}}},  // not a redirect to follow
      {300, {{"Location", "/x"}}},  // multiple choices: the caller's business
  };
  for (const Case& c : cases) {
    server_.OnAny([&c](const RecordedRequest&) {
      Reply reply = Reply::Plain(c.status);
      reply.headers = c.headers;
      return reply;
    });
    auto result = client_.Get("users", "me");
    ASSERT_FALSE(result);
    const APIError* api = FindAPIError(result.error());
    ASSERT_NE(api, nullptr) << c.status;
    EXPECT_EQ(api->StatusCode, c.status);
    EXPECT_EQ(server_.last().target, "/api/v1/public/users/me");
  }
}

TEST_F(RedirectTest, UnusableLocations) {
  const std::string me = server_.url() + "/api/v1/public/users/me";
  struct Case {
    std::string location;
    std::string message;
  };
  const Case cases[] = {
      {"http://[::1", "Get \"" + me + R"(": failed to parse Location header "http://[::1": )" +
                          "missing ']' in host"},
      {"http://h.test:http/", "Get \"" + me +
                                  R"(": failed to parse Location header "http://h.test:http/": )" +
                                  R"(invalid port ":http" after host)"},
      {"ftp://files.test/x", R"(Get "ftp://files.test/x": unsupported protocol scheme "ftp")"},
      {"mailto:a@b.test", R"(Get "mailto:a@b.test": unsupported protocol scheme "mailto")"},
      {"https://u:secret@h.test:99999/",
       "Get \"" + me + R"(": failed to parse Location header "https://u:secret@h.test:99999/": )" +
           R"(invalid port ":99999" after host)"},
  };
  for (const Case& c : cases) {
    server_.OnAny([&c](const RecordedRequest&) { return Reply::Redirect(302, c.location); });
    auto result = client_.Get("users", "me");
    ASSERT_FALSE(result) << c.location;
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(FindAPIError(result.error()), nullptr);
  }
}

}  // namespace
}  // namespace corvane::client
