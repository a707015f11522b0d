// Tool results in each revision's form: structured content, wrapped replies, failures and the
// hidden-text count.
#include "mcp/tool_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::mcp {
namespace {

// The table starts with the newest revision, whose results carry structured content.
const Revision& Newest() { return kRevisions[0]; }

nlohmann::json Shaped(const Result<std::string>& outcome, const ResultShaping& shaping = {}) {
  return nlohmann::json::parse(ToolResult(outcome, Newest(), shaping));
}

TEST(ToolResultTest, AnythingButAnObjectIsWrappedAsAValue) {
  struct Case {
    const char* reply;
    nlohmann::json structured;
  };
  // An object passes through as it is; an array, a number and even text that is not JSON end up
  // under "value", the last as a string.
  const Case cases[] = {
      {R"({"id":"spc_1"})", {{"id", "spc_1"}}},
      {R"([1, 2])", {{"value", {1, 2}}}},
      {"42", {{"value", 42}}},
      {"not json", {{"value", "not json"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto result = Shaped(std::string(c.reply));
    EXPECT_EQ(result["isError"], false);
    EXPECT_EQ(result["structuredContent"], c.structured);
    // The text block must carry the wrapped form too, not the raw reply.
    EXPECT_EQ(nlohmann::json::parse(result["content"][0]["text"].get<std::string>()), c.structured);
  }
}

TEST(ToolResultTest, EveryFailureHasStatusCodeAndMessage) {
  APIError refused{.StatusCode = 404, .Code = "not_found", .Message = "no such space", .Body = ""};
  APIError bare{.StatusCode = 502, .Code = "", .Message = "", .Body = ""};
  struct Case {
    Error error;
    int status;
    const char* code;
  };
  // An empty code from the service is replaced by "service_error", and a failure that never had a
  // response gets status 0 and "local_error".
  const Case cases[] = {
      {Error(refused), 404, "not_found"},
      {Error(bare), 502, "service_error"},
      {Error("file x is outside the files roots"), 0, "local_error"},
  };
  for (const Case& c : cases) {
    auto result = Shaped(Fail(c.error));
    SCOPED_TRACE(result.dump());
    EXPECT_EQ(result["isError"], true);
    const auto& error = result["structuredContent"]["error"];
    EXPECT_EQ(error["status"], c.status);
    EXPECT_EQ(error["code"], c.code);
    // For the bare 502 this means that a message is made up where the service sent none.
    EXPECT_FALSE(error["message"].get<std::string>().empty());
  }
}

TEST(ToolResultTest, HiddenCharactersAreRemovedAndCountedUnlessKept) {
  // In this raw literal the escapes are left for the JSON parser: U+202E, which reverses text
  // direction, and U+200B, a zero-width space. That makes the two counted below; the ordinary
  // space stays.
  std::string reply = R"({"title":"fine\u202e print\u200b"})";
  auto filtered = Shaped(reply);
  EXPECT_EQ(filtered["structuredContent"]["title"], "fine print");
  ASSERT_EQ(filtered["content"].size(), 2u);
  // The notice is a content block of its own, so the reply's JSON in the first block stays
  // parsable.
  EXPECT_NE(filtered["content"][1]["text"].get<std::string>().find("2 invisible characters"),
            std::string::npos);

  auto kept = Shaped(reply, {.keepHiddenText = true});
  EXPECT_EQ(kept["structuredContent"]["title"], "fine\u202e print\u200b");
  EXPECT_EQ(kept["content"].size(), 1u);
}

TEST(ToolResultTest, RevisionsBeforeStructuredContentGetTextOnly) {
  auto result = nlohmann::json::parse(
      ToolResult(std::string(R"({"id":"x"})"), *FindRevision("2025-03-26"), {}));
  EXPECT_FALSE(result.contains("structuredContent"));
  EXPECT_EQ(result["content"][0]["text"], R"({"id":"x"})");
}

}  // namespace
}  // namespace corvane::mcp
