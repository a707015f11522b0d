// The personal-tokens page: a form, keys made on request, and where it refuses to answer.
#include "emulator_fixture.h"

namespace corvane::emulator::testing {
namespace {

// The key shown in the page's <code id="api-key"> element, or empty.
std::string KeyIn(const std::string& page) {
  const std::string open = "<code id=\"api-key\">";
  size_t start = page.find(open);
  if (start == std::string::npos) {
    return "";
  }
  start += open.size();
  return page.substr(start, page.find("</code>", start) - start);
}

class TokenPageTest : public EmulatorTest {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(TokenPageTest, WithoutAutoCreateShowsAFormOnly) {
  auto page = Anonymous().Get("/personal-tokens");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<form"), std::string::npos);
  EXPECT_EQ(KeyIn(page->body), "");
}

TEST_F(TokenPageTest, AutoCreateMakesAWorkingKey) {
  // The address the command line opens, without any API key.
  auto page = Anonymous().Get("/personal-tokens?autoCreate=true&name=Corvane%20CLI");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  EXPECT_NE(page->body.find("Corvane CLI"), std::string::npos);
  std::string key = KeyIn(page->body);
  ASSERT_FALSE(key.empty()) << page->body;
  EXPECT_NE(key, emulator_->api_key());

  httplib::Client client = Anonymous();
  client.set_bearer_token_auth(key);
  auto me = client.Get(Api("/users/me"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  EXPECT_EQ(BodyOf(me), Get("/users/me"));

  // Each visit makes another key; the earlier ones keep working.
  std::string second = KeyIn(Anonymous().Get("/personal-tokens?autoCreate=true")->body);
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, key);
  auto again = client.Get(Api("/users/me"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST_F(TokenPageTest, NamesAreEscaped) {
  auto page = Anonymous().Get(
      "/personal-tokens?autoCreate=true&name=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27%26");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"),
            std::string::npos);
  EXPECT_FALSE(KeyIn(page->body).empty());
}

TEST_F(TokenPageTest, ForeignHostNamesAreRefused) {
  // A page of another site whose name was pointed at 127.0.0.1 sends its own Host header.
  for (const char* host : {"evil.example", "evil.example:80", "127.0.0.1.evil.example"}) {
    SCOPED_TRACE(host);
    auto page = Anonymous().Get("/personal-tokens?autoCreate=true", {{"Host", host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    EXPECT_EQ(KeyIn(page->body), "");
  }
  for (const char* host : {"localhost", "LOCALHOST:8080", "127.0.0.1:1", "[::1]:8080"}) {
    SCOPED_TRACE(host);
    auto page = Anonymous().Get("/personal-tokens", {{"Host", host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
  }
}

TEST_F(TokenPageTest, OnlyGet) {
  auto posted = Anonymous().Post("/personal-tokens?autoCreate=true", "", "text/plain");
  ExpectError(posted, 405, "method_not_allowed");
}

}  // namespace
}  // namespace corvane::emulator::testing
