// Which exchanges read OpenSSL's configuration first: every one that may make a TLS connection.
#include "client/tls_config.h"

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

TEST(MayUseTlsTest, OnlyPlainHttpThroughNoneOrAPlainProxyGoesWithout) {
  struct Row {
    const char* url;
    const char* proxy;
    bool may;
  } rows[] = {
      {"http://127.0.0.1:8080/api", "", false},
      {"HTTP://example.com/api", "", false},
      {"http://example.com/api", "http://proxy:3128", false},
      {"http://example.com/api", "HTTP://proxy:3128", false},
      {"https://example.com/api", "", true},
      {"https://example.com/api", "http://proxy:3128", true},
      {"http://example.com/api", "https://proxy:3128", true},
      {"http://example.com/api", "socks5h://proxy:1080", true},  // not worth telling apart
      {"httpx://example.com/api", "", true},
      {"http:/example.com", "", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MayUseTls(row.url, row.proxy), row.may) << row.url << " via " << row.proxy;
  }
}

}  // namespace
}  // namespace corvane::client
