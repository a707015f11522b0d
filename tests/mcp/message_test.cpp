// Decoding JSON-RPC lines: what is a request, a notification, and which error answers the rest.
#include "mcp/message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::mcp {
namespace {

// Feeds single lines to DecodeMessage and checks what comes back: a message to act on, or a
// rejection with the code and id for the reply. Ids and params travel as JSON text rather than as
// decoded values. That is why ResultReply and ErrorReply, tested last, take an id in the same form
// and can put it into a reply as it stands.
TEST(DecodeMessageTest, RequestsAndNotifications) {
  Decoded request =
      DecodeMessage(R"({"jsonrpc":"2.0","id":"a\"1","method":"tools/call","params":{"name":"x"}})");
  ASSERT_TRUE(request.message);
  // The id keeps its quotes and its backslash, so a reply can echo just what the client sent.
  EXPECT_EQ(request.message->id, R"("a\"1")");
  EXPECT_EQ(request.message->method, "tools/call");
  EXPECT_EQ(request.message->params, R"({"name":"x"})");

  Decoded numbered = DecodeMessage(R"({"method":"ping","id":-7,"jsonrpc":"2.0"})");
  ASSERT_TRUE(numbered.message);
  EXPECT_EQ(numbered.message->id, "-7");
  // Absent params come back as the text of an empty object, so whoever parses them needs no case
  // for "none given".
  EXPECT_EQ(numbered.message->params, "{}");

  Decoded notification = DecodeMessage(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  ASSERT_TRUE(notification.message);
  // A missing id makes a notification. An id that is present but null is rejected, as the table in
  // the next test shows.
  EXPECT_FALSE(notification.message->id);
}

TEST(DecodeMessageTest, RejectionsCarryTheRightCodeAndId) {
  struct Case {
    const char* line;
    ErrorCode code;
    const char* id;
    // False where no reply may be written; the rejection then has isNotification set, even for the
    // stray result that carries an id of 3.
    bool answered;
  };
  // An id is echoed only when the line parsed as an object and the id is a string or an integer:
  // 1.5, null and {} all give "null", while a wrong jsonrpc beside a good id gives "3". Params of
  // the wrong kind split in two: the string "x" is an invalid request, the array [1] is invalid
  // params.
  const Case cases[] = {
      {"not json", ErrorCode::kParseError, "null", true},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", ErrorCode::kParseError, "null", true},
      {"", ErrorCode::kParseError, "null", true},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", ErrorCode::kInvalidRequest, "null", true},
      {"42", ErrorCode::kInvalidRequest, "null", true},
      {"null", ErrorCode::kInvalidRequest, "null", true},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", ErrorCode::kInvalidRequest, "null", true},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ErrorCode::kInvalidRequest, "null", true},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", ErrorCode::kInvalidRequest, "null", true},
      // Not UTF-8, so not a message: the id, readable or not, is never echoed.
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}", ErrorCode::kParseError, "null",
       true},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xc0\xaf\",\"method\":\"ping\"}", ErrorCode::kParseError,
       "null", true},  // an overlong "/"
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xed\xa0\x80\",\"method\":\"ping\"}", ErrorCode::kParseError,
       "null", true},  // a surrogate
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\",\"params\":{\"x\":\"\xe9\"}}",
       ErrorCode::kParseError, "null", true},
      {R"({"id":3,"method":"ping"})", ErrorCode::kInvalidRequest, "3", true},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", ErrorCode::kInvalidRequest, "3", true},
      {R"({"jsonrpc":"2.0","id":3})", ErrorCode::kInvalidRequest, "3", true},
      {R"({"jsonrpc":"2.0","id":3,"method":7})", ErrorCode::kInvalidRequest, "3", true},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":"x"})", ErrorCode::kInvalidRequest, "3",
       true},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[1]})", ErrorCode::kInvalidParams, "3",
       true},
      // A reply from the client, or a notification with bad params: nothing may be answered.
      {R"({"jsonrpc":"2.0","id":3,"result":{}})", ErrorCode::kInvalidRequest, "null", false},
      {R"({"jsonrpc":"2.0","method":"x","params":[1]})", ErrorCode::kInvalidRequest, "null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Decoded decoded = DecodeMessage(c.line);
    // ASSERT rather than EXPECT, because the lines below dereference the rejection.
    ASSERT_FALSE(decoded.message);
    ASSERT_TRUE(decoded.rejection);
    EXPECT_EQ(decoded.rejection->code, c.code);
    EXPECT_EQ(decoded.rejection->id, c.id);
    EXPECT_EQ(decoded.rejection->isNotification, !c.answered);
  }
}

TEST(DecodeMessageTest, MemberNamesAreExact) {
  // The JSON layer's Find ignores letter case; JSON-RPC member names do not.
  Decoded decoded = DecodeMessage(R"({"jsonrpc":"2.0","ID":1,"Method":"ping","method":"ping"})");
  ASSERT_TRUE(decoded.message);
  // "ID" does not count as an id, so this line is a notification, and "Method" does not get in the
  // way of "method".
  EXPECT_FALSE(decoded.message->id);
}

TEST(RepliesTest, AreOneLineOfValidJSON) {
  std::string result = ResultReply("\"x\"", R"({"a":[1]})");
  EXPECT_EQ(result, R"({"jsonrpc":"2.0","id":"x","result":{"a":[1]}})");
  std::string error = ErrorReply("5", ErrorCode::kMethodNotFound, "no \"such\"\nmethod");
  auto parsed = nlohmann::json::parse(error);
  EXPECT_EQ(parsed["id"], 5);
  EXPECT_EQ(parsed["error"]["code"], -32601);
  EXPECT_EQ(parsed["error"]["message"], "no \"such\"\nmethod");
  // Parsing alone would not show this: a newline between two tokens is legal JSON, yet it would
  // split the reply in two for a client that reads line by line.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace corvane::mcp
