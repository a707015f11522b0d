// Proxy choice from the environment: both spellings, exceptions, loopback.
#include "client/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace corvane::client {
namespace {

std::string ProxyFor(const std::string& url, const std::map<std::string, std::string>& vars) {
  auto parsed = ParseUrl(url);
  EXPECT_TRUE(parsed) << url;
  auto proxy = client::ProxyFor(*parsed, [&vars](const char* name) -> std::string {
    auto found = vars.find(name);
    return found == vars.end() ? std::string() : found->second;
  });
  return proxy ? *proxy : "error: " + proxy.error().message();
}

TEST(ProxyForTest, ChoosesByScheme) {
  std::map<std::string, std::string> vars = {{"HTTP_PROXY", "http://plain.proxy:3128"},
                                             {"HTTPS_PROXY", "secure.proxy:8443"}};
  EXPECT_EQ(ProxyFor("http://api.test/x", vars), "http://plain.proxy:3128");
  // A bare host:port is a plain HTTP proxy.
  EXPECT_EQ(ProxyFor("https://api.test/x", vars), "http://secure.proxy:8443");
  // An https request never falls back to HTTP_PROXY.
  EXPECT_EQ(ProxyFor("https://api.test/x", {{"HTTP_PROXY", "p:1"}}), "");
}

TEST(ProxyForTest, ReadsBothSpellingsUpperCaseFirst) {
  EXPECT_EQ(ProxyFor("http://api.test/", {{"http_proxy", "http://lower:1"}}), "http://lower:1");
  EXPECT_EQ(ProxyFor("https://api.test/", {{"https_proxy", "http://lower:1"}}), "http://lower:1");
  EXPECT_EQ(ProxyFor("http://api.test/",
                     {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}}),
            "http://upper:1");
  // An empty value counts as unset.
  EXPECT_EQ(ProxyFor("http://api.test/", {{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:1"}}),
            "http://lower:1");
  EXPECT_EQ(ProxyFor("http://api.test/", {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "api.test"}}),
            "");
}

TEST(ProxyForTest, LoopbackNeverGoesThroughAProxy) {
  std::map<std::string, std::string> vars = {{"HTTP_PROXY", "http://p:1"},
                                             {"HTTPS_PROXY", "http://p:1"}};
  for (const char* url :
       {"http://localhost:8080/", "http://127.0.0.1/", "https://[::1]:9/", "http://127.1.2.3/"}) {
    EXPECT_EQ(ProxyFor(url, vars), "") << url;
  }
  EXPECT_EQ(ProxyFor("http://localhost.example/", vars), "http://p:1");
}

TEST(ProxyForTest, NoProxyEntries) {
  struct Case {
    const char* no_proxy;
    const char* url;
    bool direct;
  };
  const Case cases[] = {
      {"*", "http://anything.test/", true},
      {"example.com", "http://example.com/", true},
      {"example.com", "http://api.example.com/", true},
      {"example.com", "http://notexample.com/", false},
      {".example.com", "http://api.example.com/", true},
      {".example.com", "http://example.com/", false},
      {"*.example.com", "http://api.example.com/", true},
      {"*.example.com", "http://example.com/", false},
      {"other.test, Example.COM ", "http://api.example.com/", true},
      {"example.com:8080", "http://example.com:8080/", true},
      {"example.com:8080", "http://example.com/", false},
      {"example.com:443", "https://example.com/", true},
      {"10.1.2.3", "http://10.1.2.3/", true},
      {"10.1.2.3", "http://10.1.2.4/", false},
      {"10.0.0.0/8", "http://10.200.3.4/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"10.0.0.0/8", "http://ten.test/", false},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"[fd12::1]:80", "http://[fd12::1]/", true},
      {"", "http://example.com/", false},
      {",,", "http://example.com/", false},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> vars = {
        {"HTTP_PROXY", "http://p:1"}, {"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", c.no_proxy}};
    EXPECT_EQ(ProxyFor(c.url, vars), c.direct ? "" : "http://p:1")
        << "NO_PROXY=" << c.no_proxy << " " << c.url;
  }
}

TEST(ProxyForTest, RejectsUnusableProxies) {
  EXPECT_EQ(ProxyFor("http://api.test/", {{"HTTP_PROXY", "ftp://u:pw@p:1"}}),
            R"(error: invalid proxy address "ftp://u:xxxxx@p:1": unsupported proxy scheme "ftp")");
  EXPECT_EQ(ProxyFor("http://api.test/", {{"HTTP_PROXY", "http://p:port"}}),
            R"(error: invalid proxy address "http://p:port": parse "http://p:port": )"
            R"(invalid port ":port" after host)");
  EXPECT_EQ(ProxyFor("http://api.test/", {{"HTTP_PROXY", "socks5h://p:1080"}}), "socks5h://p:1080");
}

}  // namespace
}  // namespace corvane::client
