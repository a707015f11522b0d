// Tool results: the API key never reaches the agent in any spelling the service may use, every
// line is valid UTF-8 JSON, and a result that does not fit in memory is an error result after
// which the server goes on serving.
#include "mcp/tool_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/api_error.h"
#include "mcp/era.h"
#include "mcp/message.h"
#include "mcp/server.h"
#include "support/fake_server.h"
#include "support/process_limits.h"
#include "support/run.h"

namespace corvane::mcp {
namespace {

using test::RecordedRequest;
using test::Reply;

// Looks for this key in tool results, first by shaping them in the test itself with ToolResult,
// then by running the server program against a fake service that echoes the key. The key has a
// slash as well as letters and digits, so that JSON can spell it in several ways. ExpectNoKey
// searches a line both as written and decoded; ExpectNoKeyPrefix also looks for the start of a key
// that was cut. The tests put spellings into documents as raw JSON text, so that the escapes
// arrive undecoded.
constexpr std::string_view kKey = "sk-live/Key.v42xyz";

// The key as a service may write it inside a JSON string.
const std::vector<std::string> kSpellings = {
    "sk-live/Key.v42xyz",
    R"(sk-live\/Key.v42xyz)",
    R"(sk-li\u0076e/Key.v42xyz)",
    R"(sk-live/\u004bey.\u0076\u0034\u0032xyz)",  // lower-case hex
    R"(sk-live\u002F\u004Bey.v42xyz)",            // upper-case hex
    R"(\u0073\u006b\u002d\u006c\u0069\u0076\u0065\u002f\u004b\u0065\u0079\u002e\u0076\u0034)"
    R"(\u0032\u0078\u0079\u007a)",  // every character escaped
};

// The tools/call reply line of request `id` with `outcome` shaped as the newest revision does.
std::string ToolCallReply(std::string_view id, Result<std::string> outcome, std::string_view key,
                          size_t budget = kDefaultBudget) {
  return ResultReply(id,
                     ToolResult(std::move(outcome), kRevisions[0], {.budget = budget, .key = key}));
}

// Every string in `value`, decoded, with the text block read as JSON too.
void CollectStrings(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
    // The text block is a string that holds a JSON document, so its escapes are decoded only by a
    // second parse. The recursion ends: a string inside a string is shorter by at least its two
    // quotes.
    if (nlohmann::json::accept(out.back())) {
      CollectStrings(nlohmann::json::parse(out.back()), out);
    }
  } else if (value.is_structured()) {
    // For an array, items() gives the indexes "0", "1" and so on as names; they are collected too
    // and do no harm to the search.
    for (const auto& [name, member] : value.items()) {
      out.push_back(name);
      CollectStrings(member, out);
    }
  }
}

// Fails the test when `line` is not valid UTF-8 JSON, or shows the key anywhere: as written in
// the line, or in any string once decoded.
void ExpectNoKey(const std::string& line) {
  nlohmann::json parsed;
  // A failed ASSERT leaves this helper only, not the test that called it; the caller goes on to
  // its next line.
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(line)) << line;  // throws on invalid UTF-8
  for (const std::string& spelling : kSpellings) {
    EXPECT_EQ(line.find(spelling), std::string::npos) << line;
  }
  std::vector<std::string> strings;
  CollectStrings(parsed, strings);
  for (const std::string& text : strings) {
    // Searches for a piece from the middle of the key, so that a mask covering only its start or
    // its end is caught too. One piece is enough here, because the strings are decoded and all
    // spellings have become the same.
    EXPECT_EQ(text.find("Key.v42"), std::string::npos) << text;
  }
}

TEST(ToolCallReplyTest, TheKeyIsMaskedInEveryPartOfAResult) {
  for (const std::string& spelling : kSpellings) {
    SCOPED_TRACE(spelling);
    // Puts the key in three places: as a whole value, inside a nested array, and in the middle of
    // other text, where only the key itself may be replaced.
    const std::string document = R"({"token":")" + spelling + R"(","nested":{"k":[")" + spelling +
                                 R"("]},"note":"key: )" + spelling + R"(!"})";
    std::string line = ToolCallReply("1", document, kKey);
    ExpectNoKey(line);
    nlohmann::json reply = nlohmann::json::parse(line);
    EXPECT_EQ(reply["result"]["structuredContent"]["token"], "***");
    EXPECT_EQ(reply["result"]["structuredContent"]["nested"]["k"][0], "***");
    EXPECT_EQ(reply["result"]["structuredContent"]["note"], "key: ***!");
    nlohmann::json text =
        nlohmann::json::parse(reply["result"]["content"][0]["text"].get<std::string>());
    // The document is sent twice, as text and as structured content, so a mask on one of them
    // alone would still show the key.
    EXPECT_EQ(text, reply["result"]["structuredContent"]);
    EXPECT_EQ(reply["result"]["isError"], false);
  }
}

TEST(ToolCallReplyTest, TheKeyIsMaskedInEveryPartOfAnErrorResult) {
  for (const std::string& spelling : kSpellings) {
    SCOPED_TRACE(spelling);
    const std::string body =
        R"({"error":{"code":"bad_key","message":"key )" + spelling + R"( is revoked"}})";
    // The key comes in through the error message of the service here, which parseAPIError reads
    // from the body before ToolResult shapes it.
    std::string line = ToolCallReply("1", Fail(Error(client::parseAPIError(401, body))), kKey);
    ExpectNoKey(line);
    nlohmann::json reply = nlohmann::json::parse(line);
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["structuredContent"]["error"]["message"], "key *** is revoked");
    EXPECT_EQ(reply["result"]["structuredContent"]["error"]["status"], 401);
  }
}

TEST(ToolCallReplyTest, BytesThatAreNotUTF8BecomeReplacementCharacters) {
  // The first bad byte is a lead byte with nothing after it, the second can never occur in UTF-8,
  // and the third is a lead byte followed by "(", which is no continuation: only the lead byte is
  // replaced and the "(" stays. Member names are repaired like values, and the valid "é" is left
  // alone.
  const std::string document = "{\"name\":\"caf\xE9\",\"caf\xFF\":[\"\xC3(\"],\"ok\":\"é\"}";
  std::string line = ToolCallReply("7", document, kKey);
  nlohmann::json reply;
  ASSERT_NO_THROW(reply = nlohmann::json::parse(line)) << line;
  const nlohmann::json& structured = reply["result"]["structuredContent"];
  EXPECT_EQ(structured["name"], "caf\uFFFD");
  EXPECT_EQ(structured["caf\uFFFD"][0], "\uFFFD(");
  EXPECT_EQ(structured["ok"], "é");
  EXPECT_EQ(nlohmann::json::parse(reply["result"]["content"][0]["text"].get<std::string>()),
            structured);
}

TEST(ToolCallReplyTest, AnEmptyReplyIsAnEmptyValue) {
  // An empty body is not a JSON document, so it is wrapped as a value to give the structured
  // content an object.
  nlohmann::json reply = nlohmann::json::parse(ToolCallReply("1", std::string(), kKey));
  EXPECT_EQ(reply["result"]["content"][0]["text"], R"({"value":""})");
  EXPECT_EQ(reply["result"]["structuredContent"], nlohmann::json({{"value", ""}}));
}

// Fails the test when a string of `line` shows the start of the key: a cut or a removal done on
// the key rather than on its mask would leave one.
void ExpectNoKeyPrefix(const std::string& line) {
  // Stays first: it reports a line that is not JSON together with its text, before the parse below
  // would throw.
  ExpectNoKey(line);
  std::vector<std::string> strings;
  CollectStrings(nlohmann::json::parse(line), strings);
  for (const std::string& text : strings) {
    EXPECT_EQ(text.find("sk-l"), std::string::npos) << text.substr(0, 200);
  }
}

TEST(ToolCallReplyTest, NoPartOfTheKeyShowsInAResultCutToTheBudget) {
  constexpr size_t kBudget = 4096;
  for (const std::string& spelling : kSpellings) {
    SCOPED_TRACE(spelling);
    // The key over and over: wherever a string is cut, the cut falls inside one of them.
    std::string repeated;
    // A space follows each seventh copy, so some copies touch and others stand apart. The strings
    // are too long even once masked: 600 masks of 3 characters and 86 spaces make 1886, and two
    // such strings, each sent twice, make 7544 against a budget of 4096.
    for (int i = 0; i < 600; ++i) {
      repeated += spelling + (i % 7 == 0 ? " " : "");
    }
    const std::string document =
        R"({"id":"r_1","note":")" + repeated + R"(","other":"--)" + repeated + R"("})";
    std::string line = ToolCallReply("1", document, kKey, kBudget);
    ExpectNoKeyPrefix(line);
    // The budget is held against the whole reply line here, with its id and version around the
    // result.
    EXPECT_LE(line.size(), kBudget);
    const nlohmann::json reply = nlohmann::json::parse(line);
    const std::string note = reply["result"]["structuredContent"]["note"];
    // Masking has to come before cutting. Cut first, the last copy would be only part of a key,
    // which a search for the whole key no longer matches.
    EXPECT_TRUE(note.ends_with(kCutMark)) << note.substr(0, 200);
    EXPECT_TRUE(note.starts_with("***")) << note.substr(0, 200);
  }
}

TEST(ToolCallReplyTest, NoPartOfTheKeyShowsWhereHiddenCharactersWereRemoved) {
  // Each a spelling of the key that a hidden character splits: removing it joins the key.
  const std::vector<std::string> split = {
      R"(sk-li\u200bve/Key.v42xyz)",
      R"(sk-live/\u2066Key.v42xyz)",
      "sk-li\xE2\x80\x8Bve\\/Key.v42xyz",  // a raw zero-width space
      R"(\u0073k-live\u202e/Key.\u0076\u200b42xyz)",
      R"(\u200bsk-live/Key.v42xyz\u200b)",
  };
  for (const std::string& spelling : split) {
    SCOPED_TRACE(spelling);
    const std::string document = R"({"id":"r_1","token":")" + spelling + R"(","pad":")" +
                                 std::string(6000, 'x') + spelling + R"("})";
    // At 4096 the 6000 characters of padding cannot stay whole, so removing hidden characters,
    // masking and cutting all work on the same result.
    for (size_t budget : {kDefaultBudget, size_t{4096}}) {
      SCOPED_TRACE(budget);
      std::string line = ToolCallReply("1", document, kKey, budget);
      ExpectNoKeyPrefix(line);
      const nlohmann::json reply = nlohmann::json::parse(line);
      // Hidden characters have to go before the key is looked for, as the split key matches only
      // once joined. The mask stands alone even where they stood at both ends of the key.
      EXPECT_EQ(reply["result"]["structuredContent"]["token"], "***");
    }
  }
}

// corvane-mcp itself against a fake service, the key in the environment.
class ServerWithServiceTest : public ::testing::Test {
 protected:
  // All requests are given as standard input at once. The tests expect the program to answer them
  // and then to exit with 0 when the input ends.
  test::RunOptions Options(const std::string& input) const {
    test::RunOptions options;
    options.env =
        sandbox_.Env({{"CORVANE_BASE_URL", server_.url()}, {"CORVANE_API_KEY", std::string(kKey)}});
    options.stdin_text = input;
    return options;
  }

  // Returns only lines that end in a newline. Text after the last one is dropped, so an unfinished
  // reply shows up as a wrong number of lines.
  static std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(out.substr(start, end - start));
    }
    return lines;
  }

  // Puts `arguments` in as JSON text without quoting, so it must be a valid object. The newline at
  // the end is part of the request, since the server reads one message from each line.
  static std::string Call(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments +
           "}}\n";
  }

  test::Sandbox sandbox_;
  test::FakeServer server_;
};

TEST_F(ServerWithServiceTest, EveryLineIsValidUTF8JSONWithoutTheKey) {
  const std::string spelled = kSpellings[2];
  server_.On("GET", "/api/v1/public/spaces/s_1", [&](const RecordedRequest&) {
    return Reply::Json(200, "{\"id\":\"s_1\",\"name\":\"caf\xE9\",\"echo\":\"" + spelled + "\"}");
  });
  server_.On("GET", "/api/v1/public/spaces/s_2", [&](const RecordedRequest&) {
    return Reply::Json(403, R"({"error":{"code":"denied","message":")" + spelled + R"("}})");
  });
  // A notification with a method of the key's own spelling is logged, the key masked.
  const std::string input = Call(1, "spaces_get", R"({"id":"s_1"})") +
                            Call(2, "spaces_get", R"({"id":"s_2"})") +
                            R"({"jsonrpc":"2.0","method":"x-)" + spelled + "\"}\n";
  test::RunResult result = test::RunProgram(CORVANE_MCP_BIN, Options(input));
  EXPECT_EQ(result.exit, 0) << result.err;
  std::vector<std::string> lines = Lines(result.out);
  // Three messages go in and two lines come out: the notification gets no answer, only a line in
  // the log.
  ASSERT_EQ(lines.size(), 2u) << result.out;
  for (const std::string& line : lines) {
    ExpectNoKey(line);
  }
  nlohmann::json first = nlohmann::json::parse(lines[0]);
  nlohmann::json second = nlohmann::json::parse(lines[1]);
  if (first["id"] != 1) {
    std::swap(first, second);  // answered as each call ends
  }
  EXPECT_EQ(first["result"]["structuredContent"]["name"], "caf\uFFFD");
  EXPECT_EQ(second["result"]["isError"], true);
  // The method name was decoded when the message was read, so the log has to mask the key on its
  // own, apart from the masking of results.
  EXPECT_NE(result.err.find("ignoring x-***"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Key.v42"), std::string::npos) << result.err;
}

TEST_F(ServerWithServiceTest, NoPartOfTheKeyShowsInACutOrFilteredResult) {
  std::string repeated;
  for (int i = 0; i < 400; ++i) {
    // Goes through the spellings in turn, so that cuts and masks meet all of them in one string.
    // Masked, the name still has 400 times 3 characters and 80 spaces, 1280 in all; sent as text
    // and as structured content that is 2560, more than the 2048 this call allows.
    repeated += kSpellings[i % kSpellings.size()] + (i % 5 == 0 ? " " : "");
  }
  server_.On("GET", "/api/v1/public/spaces/long", [&](const RecordedRequest&) {
    return Reply::Json(200, R"({"id":"long","name":")" + repeated + R"("})");
  });
  server_.On("GET", "/api/v1/public/spaces/split", [](const RecordedRequest&) {
    return Reply::Json(200, R"({"id":"split","name":"sk-li\u200bve\/Key.v42xyz"})");
  });
  // max_bytes sets the budget for the first call alone; the second runs with the default.
  const std::string input = Call(1, "spaces_get", R"({"id":"long","max_bytes":2048})") +
                            Call(2, "spaces_get", R"({"id":"split"})");
  test::RunResult result = test::RunProgram(CORVANE_MCP_BIN, Options(input));
  EXPECT_EQ(result.exit, 0) << result.err;
  std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  for (const std::string& line : lines) {
    ExpectNoKeyPrefix(line);
  }
  nlohmann::json first = nlohmann::json::parse(lines[0]);
  nlohmann::json second = nlohmann::json::parse(lines[1]);
  if (first["id"] != 1) {
    std::swap(first, second);  // answered as each call ends
  }
  const std::string cut = first["result"]["structuredContent"]["name"];
  EXPECT_TRUE(cut.ends_with(kCutMark)) << cut;
  EXPECT_EQ(second["result"]["structuredContent"]["name"], "***");
}

TEST_F(ServerWithServiceTest, A2xxReplyThatIsNotJSONIsAFailureOfEveryTool) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"spaces_get", R"({"id":"s_1"})"},
      {"spaces_list", R"({})"},
      {"spaces_list", R"({"all":true})"},
      {"cases_create", R"({"data":{}})"},
      {"notes_update", R"({"id":"n_1","data":{}})"},
      {"cases_delete", R"({"id":"c_1"})"},
      {"users_me", R"({})"},
  };
  // 201 is a success and the reply claims to be JSON, so only reading the body can show that
  // something is wrong. The calls cover reading, listing with and without all=true, creating,
  // updating, deleting and the current user, because each of them must notice it.
  server_.OnAny([](const RecordedRequest&) {
    return Reply::Json(201, "<html><body>Sign in to the Wi-Fi</body></html>");
  });
  std::string input;
  for (size_t i = 0; i < calls.size(); ++i) {
    input += Call(static_cast<int>(i + 1), calls[i].first, calls[i].second);
  }
  test::RunResult result = test::RunProgram(CORVANE_MCP_BIN, Options(input));
  EXPECT_EQ(result.exit, 0) << result.err;
  std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), calls.size()) << result.out;
  // The status of the service is kept in the error, even though it is a 2xx.
  const nlohmann::json failure = {
      {"error",
       {{"status", 201}, {"code", "service_error"}, {"message", "the reply is not JSON"}}}};
  // The replies may come in another order than the calls. That does not matter here, since the
  // same failure is expected on every line.
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first + " " + calls[i].second);
    const nlohmann::json reply = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(reply["result"]["isError"], true);
    EXPECT_EQ(reply["result"]["structuredContent"], failure);
  }
}

TEST_F(ServerWithServiceTest, AResultThatDoesNotFitIsAnErrorAndServingGoesOn) {
  // Not null where the address space of a program cannot be limited; it then points to the reason,
  // which is shown for the skipped test.
  if (test::kNoAddressSpaceLimit != nullptr) {
    GTEST_SKIP() << test::kNoAddressSpaceLimit;
  }
  // 96 MiB fit once in 256 MiB, not with the copies that shaping takes.
  const std::string big = R"({"data":")" + std::string(size_t{96} << 20, 'a') + R"("})";
  server_.On("GET", "/api/v1/public/spaces/big",
             [&big](const RecordedRequest&) { return Reply::Json(200, big); });
  server_.On("GET", "/api/v1/public/spaces/s_1",
             [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"s_1"})"); });
  test::RunOptions options =
      Options(Call(1, "spaces_get", R"({"id":"big"})") + Call(2, "spaces_get", R"({"id":"s_1"})"));
  // Limits the program that is run and not this test, which holds the big body itself. 256 MiB has
  // room for two copies of the 96 MiB, 192 in all, but a third would bring them to 288.
  options.address_space_limit = size_t{256} << 20;
  test::RunResult result = test::RunProgram(CORVANE_MCP_BIN, options);
  // Running out of memory has to end as a failure of that one call. Let through, it would end the
  // program, and with it the second call.
  EXPECT_EQ(result.exit, 0) << result.err;
  std::vector<std::string> lines = Lines(result.out);
  // Prints only the start of the output, which could be close to 100 MB if the big result did get
  // through.
  ASSERT_EQ(lines.size(), 2u) << result.out.substr(0, 300);
  // The calls run side by side: each is answered as it ends.
  nlohmann::json failed = nlohmann::json::parse(lines[0]);
  nlohmann::json served = nlohmann::json::parse(lines[1]);
  if (failed["id"] != 1) {
    std::swap(failed, served);
  }
  EXPECT_EQ(failed["id"], 1);
  EXPECT_EQ(failed["result"]["isError"], true);
  // The message names the tool and tells the agent what to change, since the same call made again
  // would meet the same limit.
  EXPECT_EQ(failed["result"]["structuredContent"]["error"]["message"],
            "not enough memory for the result of spaces_get: ask for less (a smaller limit, or "
            "one page rather than all)");
  // The small call is answered in full by the same process, which shows that the failure of the
  // other did not stop it.
  EXPECT_EQ(served["result"]["structuredContent"]["id"], "s_1");
}

}  // namespace
}  // namespace corvane::mcp
