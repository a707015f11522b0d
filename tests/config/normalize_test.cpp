// Normalisation of instance arguments: names, base URLs, host/port splitting and errors.
#include "config/normalize.h"

#include <gtest/gtest.h>

#include "base/build_info.h"

namespace corvane::config {
namespace {

// Runs tables of instance arguments through Normalize and checks the parts it depends on
// separately: splitHostPort, sanitize, isLocal and DefaultInstanceHost. An argument yields a short
// name, under which the instance is saved, and a base URL. The expectations are put together from
// the home domain of the build, so they follow that setting.
const std::string kHome = build::kHomeDomain;

struct NormalizeCase {
  std::string argument;
  std::string name;
  std::string base_url;
};

TEST(NormalizeTest, Table) {
  // A host without a dot gets the home domain appended, and its port goes only into the URL:
  // "dev:8080" is named dev. A host with a dot is kept, and outside the home domain the port joins
  // the name, so "acme.example.com:8080" becomes "acme.example.com-8080". Under the home domain
  // that suffix is cut from the name. Path, query and fragment are dropped, and https is assumed
  // where no scheme is given.
  const NormalizeCase cases[] = {
      {"dev", "dev", "https://dev." + kHome},
      {"Dev ", "dev", "https://dev." + kHome},
      {"\t DEV\n", "dev", "https://dev." + kHome},
      {"dev:8080", "dev", "https://dev." + kHome + ":8080"},
      {"dev:", "dev", "https://dev." + kHome},
      {"http://dev", "dev", "http://dev." + kHome},
      {"FTP://Dev:21", "dev", "ftp://dev." + kHome + ":21"},
      {"https://dev." + kHome + "/settings?tab=1", "dev", "https://dev." + kHome},
      {"dev?x=1", "dev", "https://dev." + kHome},
      {"dev#top", "dev", "https://dev." + kHome},
      {"acme.example.com", "acme.example.com", "https://acme.example.com"},
      {"acme.example.com:8080", "acme.example.com-8080", "https://acme.example.com:8080"},
      {"eu.dev", "eu.dev", "https://eu.dev"},
      {"eu.dev." + kHome, "eu.dev", "https://eu.dev." + kHome},
      {"eu.dev." + kHome + ":9443", "eu.dev", "https://eu.dev." + kHome + ":9443"},
      // The home domain itself does not end with ".<home domain>".
      {kHome, kHome, "https://" + kHome},
      {kHome + ":443", kHome + "-443", "https://" + kHome + ":443"},
      {"ÄCME", "äcme", "https://äcme." + kHome},
      // Local hosts: always http, the port stays in the name, the rest kept as typed.
      {"localhost:8080", "localhost-8080", "http://localhost:8080"},
      {"LOCALHOST", "localhost", "http://localhost"},
      {"https://localhost:3000", "localhost-3000", "http://localhost:3000"},
      {"https://127.0.0.1:3000/x", "127.0.0.1-3000", "http://127.0.0.1:3000"},
      {"0.0.0.0:9", "0.0.0.0-9", "http://0.0.0.0:9"},
      {"[::1]:8080", "--1-8080", "http://[::1]:8080"},
      {"[::1]", "--1", "http://[::1]"},
      {"[::1]junk", "--1junk", "http://[::1]junk"},
      // Bare, the IPv6 loopback is split at its last colon like any host.
      {"::1", ":", "https://:." + kHome + ":1"},
      {DefaultInstanceHost(), "app", "https://app." + kHome},
  };
  for (const NormalizeCase& c : cases) {
    Result<Normalized> got = Normalize(c.argument);
    ASSERT_TRUE(got) << c.argument << ": " << got.error().message();
    EXPECT_EQ(got->name, c.name) << c.argument;
    EXPECT_EQ(got->base_url, c.base_url) << c.argument;
    // The name becomes a file name in the configuration directory, so no slash may remain in it.
    EXPECT_EQ(got->name.find('/'), std::string::npos) << c.argument;
  }
}

TEST(NormalizeTest, Errors) {
  struct Case {
    std::string argument;
    std::string message;
  };
  // Blank input is reported as empty, while other failures quote the argument as typed, with its
  // spaces and letter case kept and a tab escaped as \t. Most of these rows fail because no host
  // is left once the scheme, port or path is taken off.
  const Case cases[] = {
      {"", "empty instance"},
      {" \t\n", "empty instance"},
      {" HTTPS:// ", "invalid instance \" HTTPS:// \""},
      {":8080", "invalid instance \":8080\""},
      {"[]:80", "invalid instance \"[]:80\""},
      {"http:///path", "invalid instance \"http:///path\""},
      {":\t", "invalid instance \":\\t\""},
      // What stands before "://" must be a scheme, or the base URL would be no URL at all.
      {"error: x://dev", "invalid instance \"error: x://dev\""},
      {"1http://dev", "invalid instance \"1http://dev\""},
      // The home domain with a leading dot leaves no name.
      {"." + kHome, "invalid instance \"." + kHome + "\""},
      {"https://." + kHome + ":8443/x", "invalid instance \"https://." + kHome + ":8443/x\""},
  };
  for (const Case& c : cases) {
    Result<Normalized> got = Normalize(c.argument);
    // Must stop here on success, as the next line reads the error.
    ASSERT_FALSE(got) << c.argument;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(SplitHostPortTest, Table) {
  struct Case {
    std::string_view text, host, port;
  };
  // Without a leading bracket the split is at the last colon, so "a:b:c" gives "a:b" and "c". With
  // a bracketed host the brackets go, and what follows counts only if it starts with a colon:
  // "[::1]junk" has no port. An unclosed bracket, or one further in, is ordinary text.
  const Case cases[] = {
      {"host", "host", ""},          {"host:80", "host", "80"},
      {"a:b:c", "a:b", "c"},         {":80", "", "80"},
      {"host:", "host", ""},         {"", "", ""},
      {"[::1]:8080", "::1", "8080"}, {"[::1]", "::1", ""},
      {"[::1]junk", "::1", ""},      {"[::1]:", "::1", ""},
      {"[]:80", "", "80"},           {"[abc", "[abc", ""},
      {"[a:b", "[a", "b"},           {"x[::1]:2", "x[::1]", "2"},
  };
  for (const Case& c : cases) {
    HostPort got = splitHostPort(c.text);
    EXPECT_EQ(got.host, c.host) << c.text;
    EXPECT_EQ(got.port, c.port) << c.text;
  }
}

TEST(SanitizeTest, ReplacesInOnePass) {
  // Colons and slashes become hyphens and brackets vanish, so "[d]" closes up to "d" without
  // leaving a gap.
  EXPECT_EQ(sanitize("a:b/c[d]e"), "a-b-cde");
  // The two colons of the address give the leading "--", and the one before the port gives the
  // last hyphen.
  EXPECT_EQ(sanitize("[::1]:8080"), "--1-8080");
  EXPECT_EQ(sanitize("plain.name_-~"), "plain.name_-~");
  EXPECT_EQ(sanitize(""), "");
}

TEST(IsLocalTest, ExactlyFourHostsInAnyCase) {
  // Five spellings for four hosts: localhost stands here twice to show that letter case is
  // ignored.
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "0.0.0.0", "::1"}) {
    EXPECT_TRUE(isLocal(host)) << host;
  }
  // The comparison takes the whole bare host, so brackets and port must be split off first. Other
  // spellings of a loopback address do not count as local.
  for (const char* host :
       {"", "localhost.", "127.0.0.2", "[::1]", "localhost:80", "0:0:0:0:0:0:0:1"}) {
    EXPECT_FALSE(isLocal(host)) << host;
  }
}

TEST(DefaultInstanceHostTest, IsAppUnderHomeDomain) {
  EXPECT_EQ(DefaultInstanceHost(), "app." + kHome);
}

}  // namespace
}  // namespace corvane::config
