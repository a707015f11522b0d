// Error chains: wrapping keeps causes reachable and API errors findable.
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace corvane {
namespace {

// An empty service message gives way to "request failed"; the status is appended in both cases,
// and the last field stays out of the text like the code.
TEST(APIErrorTest, MessageUsesServiceMessageOrStatus) {
  EXPECT_EQ((APIError{404, "C", "M", "{}"}).Error(), "M (HTTP 404)");
  EXPECT_EQ((APIError{502, "", "", ""}).Error(), "request failed (HTTP 502)");
  // The code never shows in the text.
  EXPECT_EQ((APIError{400, "bad", "", "x"}).Error(), "request failed (HTTP 400)");
}

TEST(ErrorTest, FindsAPIErrorThroughWrapping) {
  Error api(APIError{404, "not_found", "no such user", "{}"});
  // Wrap is given the complete text, cause included, so the caller joins the messages itself.
  Error wrapped = Error::Wrap("could not reach x: " + api.message(), api);
  Error outer = Error::Wrap("outer: " + wrapped.message(), wrapped);

  // The API error lies two causes down, below outer and wrapped.
  const APIError* found = FindAPIError(outer);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->StatusCode, 404);
  EXPECT_EQ(found->Code, "not_found");
  EXPECT_EQ(outer.message(), "outer: could not reach x: no such user (HTTP 404)");
  // The accessor looks at the error itself only; reaching the causes takes FindAPIError.
  EXPECT_EQ(outer.api(), nullptr);
}

TEST(ErrorTest, PlainErrorsHoldNoAPIError) {
  Error plain("boom");
  // Null is the answer both for an error without a cause and for a chain that ends without an API
  // error.
  EXPECT_EQ(FindAPIError(plain), nullptr);
  EXPECT_EQ(FindAPIError(Error::Wrap("decoding page: boom", plain)), nullptr);
}

TEST(ResultTest, FailCarriesTheError) {
  auto f = []() -> Result<int> { return Fail("no API key"); };
  Result<int> r = f();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "no API key");
}

}  // namespace
}  // namespace corvane
