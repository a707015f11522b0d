// The serve loop and the server's answers, without a service: framing, over-long lines, the
// last line without its newline, and the methods that need no client.
#include "mcp/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/version.h"
#include "config/store.h"
#include "support/fake_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::mcp {
namespace {

// Runs Serve on `input` written through a pipe; returns the reply lines.
std::vector<nlohmann::json> ServeText(const std::string& input, std::string* log = nullptr,
                                      const Options& options = {}) {
  // gtest's ASSERT macros return without a value, so a helper that returns a vector has to check
  // with EXPECT.
  Result<Server> server = Server::New(options);
  EXPECT_TRUE(server);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // The input is fed from a second thread because a pipe holds only a limited amount: with an
  // over-long line, writing it all before Serve reads would block for good. Closing the write end
  // afterwards is what gives Serve its end of input.
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      // write may take only part of what it is offered, so each round goes on from the bytes
      // already taken.
      ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  StringWriter out;
  StringWriter err;
  // Serve runs on this thread until the input ends and must then return 0; replies collect in out
  // and log text in err.
  EXPECT_EQ(Serve(*server, fds[0], out, err), 0);
  // The writer is joined before the read end is closed, since writing to a pipe that nobody can
  // read raises SIGPIPE.
  writer.join();
  ::close(fds[0]);
  if (log != nullptr) {
    *log = err.text();
  }
  std::vector<nlohmann::json> replies;
  std::string_view text = out.text();
  while (!text.empty()) {
    size_t newline = text.find('\n');
    EXPECT_NE(newline, std::string_view::npos) << "every reply ends its line";
    // parse throws on text that is not valid JSON, invalid UTF-8 included, so a malformed reply
    // fails the calling test without a check there.
    replies.push_back(nlohmann::json::parse(text.substr(0, newline)));
    // Drops the reply and its newline: with "{}\n[]\n" the newline is at 2, so 3 bytes go and
    // "[]\n" is left.
    text.remove_prefix(newline + 1);
  }
  return replies;
}

// The %s is a plain marker that Initialize replaces; the text never goes through printf.
constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"%s",)"
    R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

std::string Initialize(const std::string& version) {
  std::string line = kInitialize;
  // The 2 is the length of the marker "%s", which occurs once in the template.
  line.replace(line.find("%s"), 2, version);
  return line;
}

TEST(ServeTest, NegotiatesTheProtocolVersion) {
  struct Case {
    const char* requested;
    const char* answered;
  };
  // The first four versions are echoed as requested; the last two cannot be agreed on, and both
  // get 2025-11-25.
  const Case cases[] = {
      {"2025-11-25", "2025-11-25"},
      {"2025-06-18", "2025-06-18"},
      {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"},
      {"2026-07-28", "2025-11-25"},  // stateless: no handshake there;
                                     // the newest that has one
      {"someday", "2025-11-25"},     // unknown: the newest is offered, the client decides
  };
  for (const Case& c : cases) {
    // Each case gets a server of its own, so a version agreed in one handshake cannot affect the
    // next.
    auto replies = ServeText(Initialize(c.requested) + "\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["result"]["protocolVersion"], c.answered);
    EXPECT_EQ(replies[0]["result"]["serverInfo"]["name"], "corvane-mcp");
    EXPECT_TRUE(replies[0]["result"]["capabilities"].contains("tools"));
  }
  auto missing = ServeText(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                           "\n");
  // A handshake without protocolVersion is an error, unlike one with an unknown version: -32602 is
  // JSON-RPC's code for invalid params.
  EXPECT_EQ(missing[0]["error"]["code"], -32602);
}

TEST(ServeTest, AnswersEachRequestInOrderAndNoNotification) {
  std::string log;
  auto replies = ServeText(
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":"p","method":"ping"})"
      "\r\n"
      "this is not json\n"
      R"([{"jsonrpc":"2.0","id":9,"method":"ping"}])"
      "\n"
      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"spaces_get"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})",  // the last line has no newline
      &log);
  // Eight lines go in and five replies come out: the blank line and the two messages without an id
  // get none.
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0]["id"], "p");
  // Ping answers with an empty object, and the carriage return before its newline does no harm.
  EXPECT_EQ(replies[0]["result"], nlohmann::json::object());
  EXPECT_EQ(replies[1]["error"]["code"], -32700);
  // Nothing could be read from the broken line, so there is no id to echo and JSON-RPC asks for
  // null.
  EXPECT_TRUE(replies[1]["id"].is_null());
  // The array, a JSON-RPC batch, is refused with a single invalid-request error; the ping with id
  // 9 inside it is not answered.
  EXPECT_EQ(replies[2]["error"]["code"], -32600);
  EXPECT_EQ(replies[3]["id"], 2);
  EXPECT_EQ(replies[3]["error"]["code"], -32601);
  EXPECT_EQ(replies[4]["id"], 3);
  // The number of tools offered under default options; adding a tool to that set, or taking one
  // out, means changing it here.
  EXPECT_EQ(replies[4]["result"]["tools"].size(), 31u);
  // A tool call without an id can have no reply, so the log is the one place where dropping it
  // shows.
  EXPECT_NE(log.find("tools/call sent as a notification"), std::string::npos) << log;
}

// Every line written is UTF-8 JSON (ServeText parses each): an id that is not UTF-8 is not
// echoed, and one that is comes back as it was sent.
TEST(ServeTest, ARequestThatIsNotUTF8IsAParseErrorWithoutItsId) {
  // The byte 0xff cannot occur in UTF-8, which makes the first line unparsable as a whole. The
  // second id holds the same letter twice, once as a JSON escape (the literal is raw) and once as
  // plain bytes.
  auto replies = ServeText(
      "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\",\"method\":\"ping\"}\n"
      R"({"jsonrpc":"2.0","id":"\u00e9-é","method":"ping"})"
      "\n");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["id"], nullptr) << replies[0].dump();
  EXPECT_EQ(replies[0]["error"]["code"], -32700);
  // Compared after parsing, so the reply may write the letter escaped or plain.
  EXPECT_EQ(replies[1]["id"], "é-é") << replies[1].dump();
  EXPECT_TRUE(replies[1].contains("result"));
}

TEST(ServeTest, AnOverlongLineIsAnsweredAndTheNextStillServed) {
  std::string huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
  // The padding alone is 1000 bytes past kMaxLine, so the line is too long whatever surrounds it,
  // though it is otherwise a valid ping.
  huge.append(kMaxLine + 1000, 'x');
  huge += "\"}}\n";
  auto replies = ServeText(huge + R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                                  "\n");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["error"]["code"], -32600) << replies[0].dump();
  // Getting id 2 shows that the rest of the long line was skipped up to its newline and not read
  // as further requests.
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_TRUE(replies[1].contains("result"));
}

TEST(ServeTest, ACallNoToolCanAnswerIsInvalidParams) {
  struct Case {
    const char* params;
    const char* message;
  };
  // An absent name and one of the wrong type share a message. A tool that exists but is withheld
  // gets a different one from an unknown tool, naming the options that decide what is offered.
  const Case cases[] = {
      {R"({})", "invalid params: \"name\" must be a string"},
      {R"({"name":3})", "invalid params: \"name\" must be a string"},
      {R"({"name":"nope"})", "invalid params: unknown tool: nope"},
      {R"({"name":"spaces_delete"})",
       "invalid params: tool spaces_delete is not offered by this server (see --read-only, "
       "--toolsets, --files-root)"},
      {R"({"name":"files_upload","arguments":{"path":"x"}})",
       "invalid params: tool files_upload is not offered by this server (see --read-only, "
       "--toolsets, --files-root)"},
  };
  std::string input;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The id is the index of the case, which lets the loop below find the expected message for a
    // reply.
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":)" + cases[i].params + "}\n";
  }
  // Read-only mode is what withholds spaces_delete here; files_upload would be missing without it
  // too, as no files root is given.
  auto replies = ServeText(input, nullptr, {.readOnly = true});
  ASSERT_EQ(replies.size(), std::size(cases));
  // Calls run side by side: each is answered as it ends, so the replies are matched by id.
  for (const nlohmann::json& reply : replies) {
    size_t i = reply["id"];
    // Stops the test before a stray id could index past the end of the table.
    ASSERT_LT(i, std::size(cases));
    SCOPED_TRACE(cases[i].params);
    EXPECT_EQ(reply["error"]["code"], -32602);
    EXPECT_EQ(reply["error"]["message"], cases[i].message);
  }
}

TEST(ServeTest, WrongArgumentsAreAToolResultTheModelReads) {
  // Nothing reaches a service: there is none.
  struct Case {
    const char* params;
    const char* message;
  };
  // The tool is known and offered in each case and only its arguments are wrong: a missing one, a
  // list for an object, null for a string, and a value outside the allowed set.
  const Case cases[] = {
      {R"({"name":"spaces_get","arguments":{}})",
       "missing required argument \"id\" for tool spaces_get"},
      {R"({"name":"spaces_get","arguments":[]})", "\"arguments\" must be an object"},
      {R"({"name":"spaces_list","arguments":{"cursor":null}})",
       "argument \"cursor\" must be a string, not null"},
      {R"({"name":"cases_list","arguments":{"sort":"title"}})",
       "argument \"sort\" must be one of created_at, updated_at"},
  };
  std::string input;
  for (size_t i = 0; i < std::size(cases); ++i) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"tools/call","params":)" + cases[i].params + "}\n";
  }
  auto replies = ServeText(input);
  ASSERT_EQ(replies.size(), std::size(cases));
  for (const nlohmann::json& reply : replies) {
    size_t i = reply["id"];
    ASSERT_LT(i, std::size(cases));
    SCOPED_TRACE(cases[i].params);
    const auto& result = reply["result"];
    // The failure arrives under "result" with isError set, where the cases of the test above
    // arrive under "error" with a JSON-RPC code.
    EXPECT_EQ(result["isError"], true) << reply.dump();
    const auto& error = result["structuredContent"]["error"];
    // Status 0 stands for a failure without any HTTP response.
    EXPECT_EQ(error["status"], 0);
    EXPECT_EQ(error["code"], "invalid_arguments");
    EXPECT_EQ(error["message"], cases[i].message);
    // The text block repeats the structured content as serialized JSON; parsing it first keeps
    // spacing and key order out of the comparison.
    EXPECT_EQ(nlohmann::json::parse(result["content"][0]["text"].get<std::string>()),
              result["structuredContent"]);
  }
}

TEST(ServeTest, ACallWithoutCredentialsIsAToolError) {
  // No base URL anywhere: the failure of resolving is the call's result, not a protocol error.
  test::TempDir home;
  // With the configuration directory moved to a fresh temporary one, settings saved on the machine
  // that runs the test cannot supply a base URL.
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
  test::ScopedEnv base_url("CORVANE_BASE_URL", std::nullopt);
  test::ScopedEnv key("CORVANE_API_KEY", std::nullopt);
  test::ScopedEnv instance("CORVANE_INSTANCE", std::nullopt);
  auto replies =
      ServeText(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"users_me"}})"
                "\n",
                nullptr);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["result"]["isError"], true);
  const auto& error = replies[0]["result"]["structuredContent"]["error"];
  std::string message = error["message"];
  // Only the start of the message is fixed, so the advice after it can be reworded freely.
  EXPECT_TRUE(message.starts_with("no base URL")) << message;
  EXPECT_EQ(error["status"], 0) << "the instructions promise status and code on every failure";
  EXPECT_EQ(error["code"], "local_error");
  EXPECT_EQ(replies[0]["result"]["content"][0]["type"], "text");
}

TEST(ServeTest, CallsTellTheServiceTheyComeFromCorvaneMcp) {
  test::FakeServer service;
  service.OnAny(
      [](const test::RecordedRequest&) { return test::Reply::Json(200, R"({"id":"usr_1"})"); });
  test::TempDir home;
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
  test::ScopedEnv base_url("CORVANE_BASE_URL", service.url());
  test::ScopedEnv key("CORVANE_API_KEY", "sk-mcp");
  test::ScopedEnv instance("CORVANE_INSTANCE", std::nullopt);
  auto replies =
      ServeText(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"users_me"}})"
                "\n");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["result"]["isError"], false) << replies[0].dump();
  // Taken from the request the service received, so it covers the header as sent; the version
  // comes from the same function the command line uses.
  EXPECT_EQ(service.last().Header("User-Agent"), "corvane-mcp/" + cmd::cliVersion());
}

TEST(ServeTest, ASavedKeyGoesOnlyToItsOrigin) {
  test::FakeServer saved;
  test::FakeServer other;
  // Both services answer alike, so what tells the steps below apart is which one was asked and
  // with which key.
  for (test::FakeServer* server : {&saved, &other}) {
    server->OnAny(
        [](const test::RecordedRequest&) { return test::Reply::Json(200, R"({"id":"u_1"})"); });
  }
  test::TempDir home;
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
  test::ScopedEnv base_url("CORVANE_BASE_URL", std::nullopt);
  test::ScopedEnv instance("CORVANE_INSTANCE", std::nullopt);
  // Held in an optional so that the variable can change midway: emplace destroys the old ScopedEnv
  // before it constructs the new one.
  std::optional<test::ScopedEnv> key;
  key.emplace("CORVANE_API_KEY", std::nullopt);
  // Has to follow the change of XDG_CONFIG_HOME, so that the key is saved in the temporary
  // directory.
  ASSERT_TRUE(config::SaveInstance("dev", "sk-saved", saved.url()));
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"users_me"}})"
      "\n";

  // The instance's saved key belongs to one service while the base URL names the other, and the
  // environment offers no key to use instead.
  auto refused = ServeText(call, nullptr, {.instance = "dev", .baseURL = other.url()});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["result"]["isError"], true);
  EXPECT_EQ(refused[0]["result"]["structuredContent"]["error"]["message"],
            "the key saved for instance \"dev\" is for " + saved.url() +
                "; set CORVANE_API_KEY to send a key to " + other.url());
  // The call is refused before anything is sent, so the other service sees no request at all, not
  // merely one without a key.
  EXPECT_TRUE(other.requests().empty());

  // The trailing slash makes the URL differ as text but not in origin, so the saved key still
  // applies.
  auto same = ServeText(call, nullptr, {.instance = "dev", .baseURL = saved.url() + "/"});
  EXPECT_EQ(same[0]["result"]["isError"], false) << same[0].dump();
  EXPECT_EQ(saved.last().Header("Authorization"), "Bearer sk-saved");

  key.emplace("CORVANE_API_KEY", "sk-env");
  // The same options that were refused above now work, because the key from the environment is
  // used instead of the saved one.
  auto handed = ServeText(call, nullptr, {.instance = "dev", .baseURL = other.url()});
  EXPECT_EQ(handed[0]["result"]["isError"], false) << handed[0].dump();
  EXPECT_EQ(other.last().Header("Authorization"), "Bearer sk-env");
}

TEST(ServeTest, CallsKeepToCorvaneTimeout) {
  test::FakeServer slow;
  slow.OnAny([](const test::RecordedRequest&) {
    test::Reply reply = test::Reply::Json(200, R"({"id":"u_1"})");
    // Far longer than the 200ms limit below, so a slow machine cannot let the reply win.
    reply.delay = std::chrono::milliseconds(3000);
    return reply;
  });
  test::TempDir home;
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path());
  test::ScopedEnv instance("CORVANE_INSTANCE", std::nullopt);
  test::ScopedEnv base_url("CORVANE_BASE_URL", slow.url());
  test::ScopedEnv key("CORVANE_API_KEY", "sk-env");
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"users_me"}})"
      "\n";
  struct Case {
    const char* timeout;
    std::string message;
  };
  // The first value is a working limit that runs out; the second is no duration, and the call
  // reports that instead of falling back to a default.
  const Case cases[] = {
      {"200ms",
       "Get \"" + slow.url() + "/api/v1/public/users/me\": client timeout exceeded after 200ms"},
      {"soon", "invalid CORVANE_TIMEOUT \"soon\": "},
  };
  for (const Case& c : cases) {
    // Scoped to one round, so each case sets its own limit for the new server that ServeText
    // builds.
    test::ScopedEnv timeout("CORVANE_TIMEOUT", c.timeout);
    auto replies = ServeText(call);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["result"]["isError"], true);
    std::string message = replies[0]["result"]["structuredContent"]["error"]["message"];
    EXPECT_TRUE(message.starts_with(c.message)) << message;
  }
}

}  // namespace
}  // namespace corvane::mcp
