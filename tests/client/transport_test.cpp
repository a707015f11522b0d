// Transport rules: TLS trust, proxies, the time limit, and the wording of failed requests.
#include "client/transport.h"

#include <gtest/gtest.h>

#include "client/client.h"
#include "client_fixture.h"
#include "support/raw_server.h"
#include "support/test_certificates.h"

namespace corvane::client {
namespace {

using std::chrono::milliseconds;
using test::FakeServer;
using test::RawServer;
using test::RecordedRequest;
using test::Reply;
using test::ScopedEnv;
using test::TestCertificates;

class TlsTest : public ClientFixture {
 protected:
  void SetUp() override {
    secure_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"tls":true})"); });
  }
  FakeServer secure_{FakeServer::Tls::kYes};
};

TEST_F(TlsTest, TrustedThroughSslCertFile) {
  ScopedEnv file("SSL_CERT_FILE", TestCertificates::Get().ca_file);
  for (const std::string& base : {secure_.url(), secure_.UrlWithHost("localhost")}) {
    Client client = New(base, kKey, std::chrono::seconds(30));
    auto body = client.Get("users", "me");
    ASSERT_TRUE(body) << base << ": " << body.error().message();
    EXPECT_EQ(*body, R"({"tls":true})");
  }
}

TEST_F(TlsTest, TrustedThroughSslCertDir) {
  ScopedEnv file("SSL_CERT_FILE", std::nullopt);
  ScopedEnv dir("SSL_CERT_DIR", TestCertificates::Get().ca_dir);
  Client client = New(secure_.url(), kKey, std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_TRUE(body) << body.error().message();
}

TEST_F(TlsTest, UntrustedCertificatesFailBeforeAnyRequest) {
  ScopedEnv file("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
  Client client = New(secure_.url(), kKey, std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(),
            "Get \"" + secure_.url() +
                "/api/v1/public/users/me\": tls: certificate verification failed: "
                "unable to get local issuer certificate");
  EXPECT_TRUE(secure_.requests().empty());
}

TEST_F(TlsTest, PlainServerAtAnHttpsURL) {
  FakeServer plain;
  Client client =
      New("https://127.0.0.1:" + std::to_string(plain.port()), kKey, std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(), "Get \"https://127.0.0.1:" + std::to_string(plain.port()) +
                                        "/api/v1/public/users/me\": tls handshake failed: "
                                        "error:0A00010B:SSL routines::wrong version number");
}

TEST_F(TlsTest, UnreadableTrustFile) {
  ScopedEnv file("SSL_CERT_FILE", "/nonexistent/ca.pem");
  Client client = New(secure_.url(), kKey, std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message().find("Get \"" + secure_.url() +
                                        "/api/v1/public/users/me\": tls: cannot load the "
                                        "trusted certificates: "),
            0u)
      << body.error().message();
}

class ProxyTest : public ClientFixture {
 protected:
  void SetUp() override {
    proxy_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"via":"proxy"})"); });
    server_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"via":"direct"})"); });
  }
  FakeServer proxy_;
};

TEST_F(ProxyTest, PlainRequestsGoToTheProxyInAbsoluteForm) {
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) {
    ScopedEnv proxy(name, proxy_.url());
    Client client = New("http://api.corvane.test/", kKey, std::chrono::seconds(30));
    auto body = client.Get("users", "me");
    ASSERT_TRUE(body) << name << ": " << body.error().message();
    EXPECT_EQ(*body, R"({"via":"proxy"})");
    EXPECT_EQ(proxy_.last().target, "http://api.corvane.test/api/v1/public/users/me");
    EXPECT_EQ(proxy_.last().Header("Host"), "api.corvane.test");
  }
}

TEST_F(ProxyTest, LoopbackHostsAreReachedDirectly) {
  ScopedEnv proxy("HTTP_PROXY", proxy_.url());
  for (const std::string& base : {server_.url(), server_.UrlWithHost("localhost")}) {
    Client client = New(base, kKey, std::chrono::seconds(30));
    auto body = client.Get("users", "me");
    ASSERT_TRUE(body) << base << ": " << body.error().message();
    EXPECT_EQ(*body, R"({"via":"direct"})");
  }
  EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(ProxyTest, HttpsRequestsTunnelWithoutTheAPIKey) {
  RawServer tunnel([](const std::string&) {
    return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  ScopedEnv proxy("https_proxy", tunnel.url());
  Client client = New("https://api.corvane.test", kKey, std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(
      body.error().message().find(R"(Get "https://api.corvane.test/api/v1/public/users/me": )"),
      0u);
  ASSERT_EQ(tunnel.heads().size(), 1u);
  const std::string head = tunnel.heads()[0];
  EXPECT_EQ(head.rfind("CONNECT api.corvane.test:443 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
  EXPECT_EQ(head.find(kKey), std::string::npos);
}

TEST_F(ProxyTest, UnusableProxyAddress) {
  ScopedEnv proxy("HTTP_PROXY", "ftp://proxy.test");
  Client client = New("http://api.corvane.test", kKey, std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(),
            R"(Get "http://api.corvane.test/api/v1/public/users/me": invalid proxy address )"
            R"("ftp://proxy.test": unsupported proxy scheme "ftp")");
}

class LimitTest : public ClientFixture {};

TEST_F(LimitTest, NoReplyInTime) {
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(200, "{}");
    reply.delay = milliseconds(5000);
    return reply;
  });
  Client client = New(server_.url(), kKey, milliseconds(200));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(
      body.error().message(),
      "Get \"" + server_.url() + "/api/v1/public/users/me\": client timeout exceeded after 200ms");
}

TEST_F(LimitTest, BodyTooSlow) {
  server_.OnAny([](const RecordedRequest&) {
    Reply reply = Reply::Json(200, std::string(100, ' '));
    reply.chunk_size = 10;
    reply.chunk_delay = milliseconds(100);
    return reply;
  });
  Client client = New(server_.url(), kKey, milliseconds(300));
  auto body = client.List("cases", Query());
  ASSERT_FALSE(body);
  // A failure while reading a body carries the cause alone.
  EXPECT_EQ(body.error().message(), "client timeout exceeded after 300ms while reading body");
}

TEST_F(LimitTest, TheLimitCoversEveryRedirect) {
  server_.On("GET", "/api/v1/public/users/me", [](const RecordedRequest&) {
    Reply reply = Reply::Redirect(302, "/slow");
    reply.delay = milliseconds(300);
    return reply;
  });
  server_.On("GET", "/slow", [](const RecordedRequest&) {
    Reply reply = Reply::Json(200, "{}");
    reply.delay = milliseconds(300);
    return reply;
  });
  Client client = New(server_.url(), kKey, milliseconds(500));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(),
            "Get \"" + server_.url() + "/slow\": client timeout exceeded after 500ms");
}

TEST(FailureWordingTest, NamesMethodAndURLWithThePasswordMasked) {
  // Port 1 on the loopback interface refuses connections.
  Client client = New("http://user:pw@127.0.0.1:1/", "k", std::chrono::seconds(30));
  auto body = client.Delete("cases", "c1");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(),
            R"(Delete "http://user:xxxxx@127.0.0.1:1/api/v1/public/cases/c1": )"
            "connect: connection refused");
  Query query;
  query.Set("q", "a b");
  EXPECT_EQ(client.List("cases", query).error().message(),
            R"(Get "http://user:xxxxx@127.0.0.1:1/api/v1/public/cases?q=a+b": )"
            "connect: connection refused");
  EXPECT_EQ(client.Create("cases", "{}").error().message().substr(0, 6), "Post \"");
  EXPECT_EQ(client.Update("cases", "c1", "{}").error().message().substr(0, 7), "Patch \"");
}

TEST(FailureWordingTest, BaseURLsThatCannotWork) {
  EXPECT_EQ(New("http://exa mple.com", "k", std::chrono::seconds(30))
                .Get("users", "me")
                .error()
                .message(),
            R"(parse "http://exa mple.com/api/v1/public/users/me": )"
            R"(invalid character " " in host name)");
  EXPECT_EQ(
      New("localhost:8080", "k", std::chrono::seconds(30)).Get("users", "me").error().message(),
      R"(Get "localhost:8080/api/v1/public/users/me": unsupported protocol scheme )"
      R"("localhost")");
  EXPECT_EQ(New("", "k", std::chrono::seconds(30)).Get("users", "me").error().message(),
            R"(parse "/api/v1/public/users/me": missing protocol scheme)");
}

TEST_F(LimitTest, HeaderInjectionIsRefusedWithoutShowingTheKey) {
  Client client = New(server_.url(), "sk-secret\r\nX-Injected: yes", std::chrono::seconds(30));
  auto body = client.Get("users", "me");
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message(), "Get \"" + server_.url() +
                                        "/api/v1/public/users/me\": invalid header field value "
                                        "for \"Authorization\"");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace corvane::client
