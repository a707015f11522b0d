// URL parsing, redirect resolution, password masking and host comparison.
#include "client/url.h"

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

TEST(ParseUrlTest, SplitsTheParts) {
  auto url = ParseUrl("HTTPS://me:secret@Api.Example.com:8443/a/../b?x=1&y=%20#frag");
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userinfo, "me:secret");
  EXPECT_EQ(url->host, "Api.Example.com");
  EXPECT_EQ(url->Hostname(), "api.example.com");
  EXPECT_EQ(url->port, "8443");
  EXPECT_EQ(url->path, "/a/../b");  // kept as written: the request goes out as built
  EXPECT_EQ(url->query, "x=1&y=%20");
  EXPECT_EQ(url->fragment, "frag");

  auto v6 = ParseUrl("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->EffectivePort(), "8080");
  EXPECT_EQ(ParseUrl("http://h")->EffectivePort(), "80");
  EXPECT_EQ(ParseUrl("https://h")->EffectivePort(), "443");
}

TEST(ParseUrlTest, AnEmptyPortKeepsItsColon) {
  for (const char* text : {"http://h:/x", "http://[::1]:/x", "http://u:p@h:"}) {
    auto url = ParseUrl(text);
    ASSERT_TRUE(url) << text;
    EXPECT_TRUE(url->has_port) << text;
    EXPECT_EQ(url->port, "") << text;
    EXPECT_EQ(url->EffectivePort(), "80") << text;
    EXPECT_EQ(url->ToString(), text);
  }
  EXPECT_FALSE(ParseUrl("http://h/x")->has_port);
  EXPECT_EQ(ResolveReference(*ParseUrl("http://h:/a"), "b")->ToString(), "http://h:/b");
}

TEST(ParseUrlTest, RejectsWhatCannotBeARequestURL) {
  struct Case {
    const char* url;
    const char* message;
  };
  const Case cases[] = {
      {"/api/v1", R"(parse "/api/v1": missing protocol scheme)"},
      {"http://exa mple.com/x",
       R"(parse "http://exa mple.com/x": invalid character " " in host name)"},
      {"http://h:99999/x", R"(parse "http://h:99999/x": invalid port ":99999" after host)"},
      {"http://h:8o/x", R"(parse "http://h:8o/x": invalid port ":8o" after host)"},
      {"http://h/\x7f", R"(parse "http://h/\x7f": invalid control character in URL)"},
      {"http://u:pw@h\n/", R"(parse "http://u:xxxxx@h\n/": invalid control character in URL)"},
  };
  for (const Case& c : cases) {
    auto url = ParseUrl(c.url);
    ASSERT_FALSE(url) << c.url;
    EXPECT_EQ(url.error().message(), c.message);
  }
  // A base URL without "http://" reads as a URL of scheme "localhost", which the transport
  // refuses with "unsupported protocol scheme".
  EXPECT_EQ(ParseUrl("localhost:8080/api")->scheme, "localhost");
}

TEST(ResolveReferenceTest, FollowsTheWebRules) {
  auto base = ParseUrl("http://a.test:8080/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"g", "http://a.test:8080/b/c/g"},
      {"./g", "http://a.test:8080/b/c/g"},
      {"g/", "http://a.test:8080/b/c/g/"},
      {"/g", "http://a.test:8080/g"},
      {"//other.test/g", "http://other.test/g"},
      {"?y", "http://a.test:8080/b/c/d;p?y"},
      {"g?y#s", "http://a.test:8080/b/c/g?y#s"},
      {"", "http://a.test:8080/b/c/d;p?q"},
      {"..", "http://a.test:8080/b/"},
      {"../../../g", "http://a.test:8080/g"},
      {"/./g/../h", "http://a.test:8080/h"},
      {"https://x.test/a/./b/../c", "https://x.test/a/c"},
      {"/a b/é?q=a b", "http://a.test:8080/a%20b/%C3%A9?q=a%20b"},
  };
  for (const Case& c : cases) {
    auto resolved = ResolveReference(*base, c.reference);
    ASSERT_TRUE(resolved) << c.reference << ": " << resolved.error().message();
    EXPECT_EQ(resolved->ToString(), c.expected) << c.reference;
  }
}

TEST(ResolveReferenceTest, APathLikeAnAuthorityStaysAPath) {
  auto base = ParseUrl("http://a.test/x");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"http:/..//evil.test/x", "http:/.//evil.test/x"},
      {"hation: /..//h.test: / //../i", "hation:/.//h.test:%20/%20/i"},
      {"http:////h", "http:////h"},  // an empty authority, then the path
  };
  for (const Case& c : cases) {
    auto resolved = ResolveReference(*base, c.reference);
    ASSERT_TRUE(resolved) << c.reference << ": " << resolved.error().message();
    EXPECT_EQ(resolved->ToString(), c.expected) << c.reference;
    auto reparsed = ParseUrl(resolved->ToString());
    ASSERT_TRUE(reparsed) << c.reference;
    EXPECT_EQ(reparsed->has_authority, resolved->has_authority) << c.reference;
    EXPECT_EQ(reparsed->host, resolved->host) << c.reference;
    EXPECT_EQ(reparsed->path, resolved->path) << c.reference;
  }
}

TEST(ResolveReferenceTest, FailsOnUnparseableReferences) {
  auto base = ParseUrl("http://a.test/x");
  ASSERT_TRUE(base);
  EXPECT_EQ(ResolveReference(*base, "http://[::1/x").error().message(), "missing ']' in host");
  EXPECT_EQ(ResolveReference(*base, "//h:port/").error().message(),
            R"(invalid port ":port" after host)");
  EXPECT_EQ(ResolveReference(*base, "/a\x01").error().message(),
            "invalid control character in URL");
}

TEST(MaskPasswordTest, HidesOnlyThePassword) {
  EXPECT_EQ(MaskPassword("https://me:secret@h.test/p?q=1"), "https://me:xxxxx@h.test/p?q=1");
  EXPECT_EQ(MaskPassword("https://me:@h.test/"), "https://me:xxxxx@h.test/");
  EXPECT_EQ(MaskPassword("https://me@h.test/"), "https://me@h.test/");
  EXPECT_EQ(MaskPassword("https://h.test/a@b:c"), "https://h.test/a@b:c");
  EXPECT_EQ(MaskPassword("not a url"), "not a url");
}

TEST(HostTest, DomainOrSubdomain) {
  EXPECT_TRUE(IsDomainOrSubdomain("api.example.com", "api.example.com"));
  EXPECT_TRUE(IsDomainOrSubdomain("files.api.example.com", "api.example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("evilapi.example.com", "api.example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("example.com", "api.example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("localhost", "127.0.0.1"));
  EXPECT_FALSE(IsDomainOrSubdomain("fe80::1%eth0", "1%eth0"));
}

TEST(HostTest, AnIPAddressHasNoSubdomains) {
  struct Case {
    const char* host;
    const char* parent;
    bool inside;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"evil.127.0.0.1", "127.0.0.1", false},
      {"evil.192.0.2.7", "192.0.2.7", false},
      {"a.b.10.0.0.1", "10.0.0.1", false},
      {"evil.127.1", "127.1", false},  // the resolver reads 127.1 as 127.0.0.1
      {"evil.2130706433", "2130706433", false},
      {"evil.0x7f.0.0.1", "0x7f.0.0.1", false},
      {"evil.127.0.0.1.", "127.0.0.1.", false},
      {"evil.::1", "::1", false},
      {"evil.2001:db8::7", "2001:db8::7", false},
      {"evil.::ffff:192.0.2.7", "::ffff:192.0.2.7", false},
      {"2001:db8::7", "2001:db8::7", true},
      // Names made of digits and letters are names.
      {"api.1.example", "1.example", true},
      {"x.example.123a", "example.123a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDomainOrSubdomain(c.host, c.parent), c.inside) << c.host << " under " << c.parent;
  }
  for (const char* address :
       {"127.0.0.1", "10.1", "2130706433", "0x7f000001", "::1", "fe80::1%eth0"}) {
    EXPECT_TRUE(IsIPAddress(address)) << address;
  }
  for (const char* name : {"", "localhost", "1.example", "example.123a", "a.127.0.0.1"}) {
    EXPECT_FALSE(IsIPAddress(name)) << name;
  }
}

TEST(HostTest, Loopback) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.200.0.9", "::1",
                           "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"localhost.example.com", "128.0.0.1", "10.0.0.1", "::2", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace corvane::client
