// Both eras of the protocol in one server: requests that name their version in _meta, and the
// session that initialize opens.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/server.h"

namespace corvane::mcp {
namespace {

// Sends single request lines to a server and checks how the reply's shape depends on the way the
// protocol revision is named. Modern builds lines that carry this _meta and are answered on their
// own terms. Request builds lines with any params, and without _meta they are answered by the
// revision that an earlier initialize agreed on. The order of calls within a test therefore
// matters for session requests but not for modern ones.
constexpr const char* kModernMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{},)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"t","version":"1"}})";

// A request line of `method` with `params_members` (raw members of params, may be empty).
std::string Request(std::string_view method, std::string_view params_members) {
  // The id is fixed at 7, which the error test expects back. Both arguments are spliced in
  // unescaped, so params_members must be valid JSON members without enclosing braces; empty text
  // gives "params":{}.
  return R"({"jsonrpc":"2.0","id":7,"method":")" + std::string(method) + R"(","params":{)" +
         std::string(params_members) + "}}";
}

std::string Modern(std::string_view method, std::string_view more = "") {
  std::string members = kModernMeta;
  // The comma is added only when something follows, since a trailing comma would make the line
  // invalid JSON and the test would then meet a parse error instead of the case it is after.
  if (!more.empty()) {
    members += ",";
    members += more;
  }
  return Request(method, members);
}

class EraTest : public ::testing::Test {
 protected:
  nlohmann::json Ask(const std::string& line) {
    StringWriter log;
    // Handle may return no reply at all. That is recorded as a failure, and the text "null" is
    // parsed in its place so that the empty optional is never dereferenced.
    std::optional<std::string> reply = server_->Handle(line, log);
    EXPECT_TRUE(reply) << line;
    return nlohmann::json::parse(reply.value_or("null"));
  }

  // GoogleTest builds a new fixture object for each test, so a session opened by initialize in one
  // test is not seen by the next.
  Result<Server> server_ = Server::New({});
};

// Checks the members that mark a stateless result. Session replies lack resultType, as the
// side-by-side test below shows, so this must not be used on them.
void ExpectStatelessResult(const nlohmann::json& result) {
  EXPECT_EQ(result["resultType"], "complete");
  EXPECT_EQ(result["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "corvane-mcp");
}

TEST_F(EraTest, DiscoverNamesTheVersionsCapabilitiesAndCachingHints) {
  auto reply = Ask(Modern("server/discover"));
  const auto& result = reply["result"];
  ExpectStatelessResult(result);
  EXPECT_EQ(result["supportedVersions"], nlohmann::json({"2026-07-28"}));
  EXPECT_TRUE(result["capabilities"].contains("tools"));
  EXPECT_NE(result["instructions"].get<std::string>().find("invalid_arguments"), std::string::npos);
  EXPECT_GE(result["ttlMs"], 0);
  EXPECT_EQ(result["cacheScope"], "public");
}

TEST_F(EraTest, ToolsListAndCallCarryTheStatelessMembers) {
  auto listed = Ask(Modern("tools/list"))["result"];
  ExpectStatelessResult(listed);
  EXPECT_EQ(listed["cacheScope"], "public");
  EXPECT_TRUE(listed.contains("ttlMs"));
  EXPECT_TRUE(listed["tools"][0].contains("outputSchema"));

  // spaces_get needs an id, so the empty arguments fail the argument check and the test needs no
  // service behind it. The fault comes back as a result with isError set, not as a JSON-RPC error.
  auto called = Ask(Modern("tools/call", R"("name":"spaces_get","arguments":{})"))["result"];
  ExpectStatelessResult(called);
  EXPECT_FALSE(called.contains("ttlMs")) << "a call's result is not cacheable";
  EXPECT_EQ(called["isError"], true);
  EXPECT_EQ(called["structuredContent"]["error"]["code"], "invalid_arguments");
}

TEST_F(EraTest, FaultsOfTheMetaAreTheRevisionsErrors) {
  struct Case {
    std::string line;
    int code;
    // A null pointer means that the case expects another code and carries no version data to
    // check.
    const char* requested;  // for -32022
  };
  // The version is a supported one, so the absent clientCapabilities is the only fault and the
  // code is -32602.
  const std::string no_capabilities =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})";
  // The version is judged before the capabilities: the case with version 5 also lacks
  // clientCapabilities, yet it gets -32022. As 5 is not a string, the version reported back is
  // empty text.
  const Case cases[] = {
      {Request("tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"1900-01-01",)"
                             R"("io.modelcontextprotocol/clientCapabilities":{}})"),
       -32022, "1900-01-01"},
      // A handshake revision cannot be named per request: it has no stateless form.
      {Request("server/discover",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25",)"
               R"("io.modelcontextprotocol/clientCapabilities":{}})"),
       -32022, "2025-11-25"},
      {Request("tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":5})"), -32022,
       ""},
      {Request("tools/list", no_capabilities), -32602, nullptr},
      {Request("server/discover", ""), -32602, nullptr},  // no version: nothing to serve it by
      {Modern("ping"), -32601, nullptr},                  // removed in 2026-07-28
      {Modern("logging/setLevel", R"("level":"info")"), -32601, nullptr},
      {Modern("resources/list"), -32601, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto reply = Ask(c.line);
    EXPECT_EQ(reply["id"], 7);
    EXPECT_EQ(reply["error"]["code"], c.code) << reply.dump();
    // Only the -32022 cases reach these checks, where the reply lists the versions that may be
    // used and repeats the one that was asked for.
    if (c.requested != nullptr) {
      EXPECT_EQ(reply["error"]["message"], "Unsupported protocol version");
      EXPECT_EQ(reply["error"]["data"]["supported"], nlohmann::json({"2026-07-28"}));
      EXPECT_EQ(reply["error"]["data"]["requested"], c.requested);
    }
  }
}

TEST_F(EraTest, OneProcessServesASessionAndStatelessRequestsSideBySide) {
  // The session is opened first, because the plain requests that follow take their shape from the
  // 2024-11-05 agreed here.
  auto opened = Ask(Request("initialize", R"("protocolVersion":"2024-11-05","capabilities":{},)"
                                          R"("clientInfo":{"name":"old","version":"1"})"));
  EXPECT_EQ(opened["result"]["protocolVersion"], "2024-11-05");
  EXPECT_FALSE(opened["result"].contains("resultType"));

  auto old_list = Ask(Request("tools/list", ""))["result"];
  // This oldest revision gets tools without annotations, outputSchema or title, and results
  // without resultType, although the same server sends such members to a modern request further
  // down.
  EXPECT_FALSE(old_list.contains("resultType"));
  EXPECT_FALSE(old_list["tools"][0].contains("annotations"));
  EXPECT_FALSE(old_list["tools"][0].contains("outputSchema"));
  EXPECT_FALSE(old_list["tools"][0].contains("title"));
  auto old_call = Ask(Request("tools/call", R"("name":"spaces_get","arguments":{})"))["result"];
  EXPECT_FALSE(old_call.contains("structuredContent")) << "2024-11-05 has none";
  EXPECT_EQ(old_call["isError"], true);
  // ping is answered within a session with an empty object, while the same method sent with the
  // modern _meta is refused with -32601.
  EXPECT_EQ(Ask(Request("ping", ""))["result"], nlohmann::json::object());

  auto modern = Ask(Modern("tools/list"))["result"];
  EXPECT_TRUE(modern["tools"][0].contains("outputSchema"));
  // The stateless request changed nothing of the session.
  EXPECT_FALSE(Ask(Request("tools/list", ""))["result"]["tools"][0].contains("annotations"));
}

TEST_F(EraTest, Revision20250326HasAnnotationsButNoStructuredContent) {
  // Sent for its effect on the session. The reply is not looked at, though Ask still fails the
  // test if there is none.
  Ask(Request("initialize", R"("protocolVersion":"2025-03-26","capabilities":{},)"
                            R"("clientInfo":{"name":"t","version":"1"})"));
  auto tool = Ask(Request("tools/list", ""))["result"]["tools"][0];
  // The middle step between the revisions: annotations are present here and absent in 2024-11-05,
  // while outputSchema and structuredContent are still left out.
  EXPECT_TRUE(tool.contains("annotations"));
  EXPECT_FALSE(tool.contains("outputSchema"));
  auto call = Ask(Request("tools/call", R"("name":"spaces_get","arguments":{})"))["result"];
  EXPECT_FALSE(call.contains("structuredContent"));
}

}  // namespace
}  // namespace corvane::mcp
