// API errors built from reply bodies: code and message only from a well-typed error body.
#include "client/api_error.h"

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

// Gives parseAPIError a status and a reply body, then checks the fields it fills and the text
// Error() builds from them. Code and message are read from the error object inside the body, and a
// body of another shape leaves both empty while Body keeps the raw bytes.
TEST(ParseAPIErrorTest, ReadsCodeAndMessage) {
  std::string body = R"({"error":{"code":"C","message":"M","extra":[1]},"request_id":"r"})";
  APIError api = parseAPIError(404, body);
  EXPECT_EQ(api.StatusCode, 404);
  EXPECT_EQ(api.Code, "C");
  EXPECT_EQ(api.Message, "M");
  EXPECT_EQ(api.Body, body);
  EXPECT_EQ(api.Error(), "M (HTTP 404)");
}

TEST(ParseAPIErrorTest, CodeWithoutMessage) {
  APIError api = parseAPIError(409, R"({"error":{"code":"conflict"}})");
  EXPECT_EQ(api.Code, "conflict");
  EXPECT_EQ(api.Error(), "request failed (HTTP 409)");
}

TEST(ParseAPIErrorTest, AnythingElseLeavesCodeAndMessageEmpty) {
  using namespace std::string_literals;
  // One wrongly typed member discards the other as well: with code 5, the valid message "M" is
  // dropped too. The s suffix keeps the bytes after the embedded NUL.
  const std::string bodies[] = {
      "",
      "<html><body>Bad gateway</body></html>",
      R"({"error":{"code":5,"message":"M"}})",
      R"({"error":"boom","message":"M"})",
      R"({"error":{"code":"C","message":"M"}} trailing)",
      R"([{"error":{"code":"C","message":"M"}}])",
      R"({"error":{"code":"C","message":["M"]}})",
      "{\"error\":{\"code\":\"C\0\",\"message\":\"M\"}}"s,
      "\xff\xfe{}",
      "null",
      R"({"error":null})",
  };
  for (const std::string& body : bodies) {
    APIError api = parseAPIError(500, body);
    EXPECT_EQ(api.Code, "") << body;
    EXPECT_EQ(api.Message, "") << body;
    EXPECT_EQ(api.Body, body);
    EXPECT_EQ(api.Error(), "request failed (HTTP 500)");
  }
}

TEST(ParseAPIErrorTest, NullMembersAndLetterCase) {
  // Keys match in either letter case, and a null message, unlike a wrongly typed one, leaves the
  // code in place.
  APIError api = parseAPIError(422, R"({"Error":{"CODE":"invalid","message":null}})");
  EXPECT_EQ(api.Code, "invalid");
  EXPECT_EQ(api.Message, "");
}

}  // namespace
}  // namespace corvane::client
