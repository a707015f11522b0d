// get, create, update and delete of the resource groups, `users me`, and what every data
// command checks before it reaches the service: arguments, --output, configuration, the body.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "cmd/version.h"
#include "data_fixture.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// Tests here share the inherited server_, which records each request it gets, and sandbox_, which
// holds the configuration directory. Run passes the settings needed to reach server_, while
// RunUnconfigured leaves them out, so the choice between the two decides whether a missing base
// URL could be the reason for a failure.
class ResourceE2E : public DataE2E {
 protected:
  // Answers every request with 200 and a small document naming the method.
  void EchoMethods() {
    // The reply is compact on purpose: corvane prints it indented, so comparing the output with
    // the indented form also checks the formatting. The method goes into the JSON unescaped, which
    // holds for plain names such as GET or PATCH.
    server_.OnAny([](const RecordedRequest& request) {
      return Reply::Json(200, "{\"did\":\"" + request.method + "\"}");
    });
  }

  // The environment of the fixture as "NAME=value" entries, for a pseudo-terminal run.
  std::vector<std::string> EnvEntries() const {
    std::vector<std::string> entries;
    for (const auto& [name, value] : sandbox_.Env(ServiceEnv())) {
      // The entry is built in place: the name is pushed first, then "=" and the value are appended
      // to it, so "A" with value "1" ends as "A=1".
      entries.push_back(name);
      entries.back().append("=").append(value);
    }
    return entries;
  }
};

TEST_F(ResourceE2E, RootHelpListsEveryDataGroup) {
  RunResult help = RunUnconfigured({"--help"});
  EXPECT_EQ(help.exit, 0);
  // The framework lists commands sorted by name.
  size_t previous = 0;
  // The rows must stay in alphabetical order, because each line has to be found further on than
  // the one before. A missing line yields npos, the largest size_t, so the order check of every
  // later row fails along with it.
  for (const char* line :
       {"  agents      Manage agents\n", "  cases       Manage cases\n",
        "  files       Manage files\n", "  notes       Manage notes\n",
        "  procedures  Manage procedures\n", "  spaces      Manage spaces\n",
        "  users       Manage users\n", "  version     Print the CLI version\n"}) {
    size_t at = help.out.find(line);
    EXPECT_NE(at, std::string::npos) << line << help.out;
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
}

TEST_F(ResourceE2E, EachVerbSendsItsRequestAndPrintsTheReply) {
  EchoMethods();
  // An empty body has a second meaning here: it also says that the request must carry no
  // Content-Type header.
  struct Case {
    std::vector<std::string> args;
    std::string request;  // method and target
    std::string body;
  };
  const Case cases[] = {
      {{"spaces", "get", "S1"}, "GET " + Api("/spaces/S1"), ""},
      {{"cases", "create", "--data", R"({"title":"t"})"},
       "POST " + Api("/cases"),
       R"({"title":"t"})"},
      {{"notes", "update", "N1", "-d", R"({"body":"b"})"},
       "PATCH " + Api("/notes/N1"),
       R"({"body":"b"})"},
      {{"procedures", "delete", "P1"}, "DELETE " + Api("/procedures/P1"), ""},
      {{"agents", "update", "A1", "--data={}"}, "PATCH " + Api("/agents/A1"), "{}"},
      {{"files", "get", "F1"}, "GET " + Api("/files/F1"), ""},
      {{"files", "delete", "F1"}, "DELETE " + Api("/files/F1"), ""},
      {{"users", "get", "U1"}, "GET " + Api("/users/U1"), ""},
      {{"users", "me"}, "GET " + Api("/users/me"), ""},
      {{"users", "get", "me"}, "GET " + Api("/users/me"), ""},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args);
    // Takes the part before the first space, so "PATCH /x" gives "PATCH", which is what the echoed
    // document must name.
    std::string method = c.request.substr(0, c.request.find(' '));
    EXPECT_EQ(result.exit, 0) << ::testing::PrintToString(c.args) << result.err;
    EXPECT_EQ(result.out, "{\n  \"did\": \"" + method + "\"\n}\n");
    RecordedRequest request = server_.last();
    EXPECT_EQ(request.method + " " + request.target, c.request);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.Header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(request.Header("Accept"), "application/json");
    EXPECT_EQ(request.Header("Content-Type"), c.body.empty() ? "" : "application/json");
    // The expected version comes from the same function the program's code provides, so a new
    // version number needs no edit here.
    EXPECT_EQ(request.Header("User-Agent"), "corvane/" + cmd::cliVersion());
  }
}

TEST_F(ResourceE2E, IdentifiersStayOnePathSegment) {
  EchoMethods();
  // Each pair is an id and its escaped form. Escaping works on UTF-8 bytes, so "é", the bytes C3
  // A9, becomes "%C3%A9", and a slash becomes "%2F" so that it can't start a new path segment.
  // Characters such as ":", "@" and "$" stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b c", "a%2Fb%20c"},
      {"x:y@z", "x:y@z"},
      {"$&+=-._~", "$&+=-._~"},
      {"é", "%C3%A9"},
      {"?#%;,", "%3F%23%25%3B%2C"},
      {"...", "..."},  // dots are no path step unless the id is "." or ".." itself
      {"..a", "..a"},
      {"./", ".%2F"},
  };
  for (const auto& [id, escaped] : cases) {
    RunResult result = Run({"cases", "get", id});
    EXPECT_EQ(result.exit, 0) << id << result.err;
    EXPECT_EQ(server_.last().target, Api("/cases/" + escaped)) << id;
    // A second verb shows that the escaping isn't special to get. Only the recorded target
    // matters, so the result of the run is dropped.
    Run({"cases", "delete", id});
    EXPECT_EQ(server_.last().target, Api("/cases/" + escaped)) << id;
  }
}

// An id that would address the collection or a parent path instead of one record is refused
// right after the argument count: before configuration, body and request.
TEST_F(ResourceE2E, IdsThatAddressAnotherPathAreRefused) {
  EchoMethods();
  test::TempDir dir;
  for (const std::string id : {"", ".", ".."}) {
    const std::vector<std::string> cases[] = {
        {"spaces", "get", id},
        {"users", "get", id},
        {"cases", "update", id, "-d", "{}"},
        {"notes", "update", id},  // the body would come from standard input
        {"spaces", "delete", id},
        {"files", "download", id},
        {"files", "download", id, "--out", dir.Path("out")},
    };
    for (const std::vector<std::string>& args : cases) {
      // Standard input always offers a valid body, so the update without a body flag can't fail
      // for want of one, and the id is the sole reason left.
      RunResult result = Run(args, "{}");
      EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(args);
      EXPECT_EQ(result.out, "") << ::testing::PrintToString(args);
      EXPECT_EQ(EnvelopeMessage(result), "invalid id " + Quote(id))
          << ::testing::PrintToString(args);
    }
    // Three things are wrong at once: the id, the output format and the absent configuration. The
    // id must be the one reported, which fixes its place ahead of the other two checks.
    RunResult unconfigured = RunUnconfigured({"agents", "get", id, "-o", "yaml"});
    EXPECT_EQ(EnvelopeMessage(unconfigured), "invalid id " + Quote(id));
  }
  // An empty id together with a surplus argument reports the count, so the count is checked before
  // the id.
  EXPECT_EQ(EnvelopeMessage(Run({"spaces", "get", "", "x"})), "accepts 1 arg(s), received 2");
  // Covers all the runs above at once, since the server keeps its record for the whole test. The
  // download rows with --out must not have created their file either.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

TEST_F(ResourceE2E, ServiceErrorsSelectTheExitCode) {
  // Pairs of HTTP status and exit code: 400 and 422 share 5, 401 and 403 share 3, 404 has 4 to
  // itself, and 409 stands for a status without a code of its own and gives the general 1.
  const std::pair<int, int> statuses[] = {{400, 5}, {401, 3}, {403, 3},
                                          {404, 4}, {422, 5}, {409, 1}};
  for (const auto& [status, code] : statuses) {
    // The init capture makes a plain copy of the structured binding, which C++17 doesn't allow a
    // lambda to capture directly.
    server_.OnAny([status = status](const RecordedRequest&) {
      return Reply::Json(status, R"({"error":{"code":"c","message":"m"}})");
    });
    RunResult result = Run({"cases", "update", "C1", "--data", "not json"});
    EXPECT_EQ(result.exit, code) << status;
    EXPECT_EQ(result.out, "");
    // The service's own error document is passed on, indented, to standard error. It isn't wrapped
    // in another envelope, and no field is added to it.
    EXPECT_EQ(result.err,
              "{\n  \"error\": {\n    \"code\": \"c\",\n    \"message\": \"m\"\n  }\n}\n");
    EXPECT_EQ(server_.last().body, "not json");  // sent unchecked
  }
}

TEST_F(ResourceE2E, BodyComesFromTheFirstSourceThatApplies) {
  EchoMethods();
  test::TempDir dir;
  test::WriteTestFile(dir.Path("body.json"), "{\"from\":\"file\"}\n");
  const std::string missing = dir.Path("missing.json");
  struct Case {
    std::vector<std::string> args;
    // Without a value and with an empty string are two different kinds of standard input, and both
    // have a row below.
    std::optional<std::string> stdin_text;
    std::string body;
  };
  // The order of precedence is --data, then --file, then piped input. The first row names a file
  // that doesn't exist and still succeeds, so a losing source isn't even opened. An empty --data
  // counts as not given: that row sends "[1]" from standard input.
  const Case cases[] = {
      {{"cases", "create", "--data", "{}", "--file", missing}, std::nullopt, "{}"},
      {{"cases", "create", "-d", "{}", "-f", "-"}, "{\"stdin\":1}", "{}"},
      {{"cases", "create", "--file", dir.Path("body.json")},
       "{\"stdin\":1}",
       "{\"from\":\"file\"}\n"},
      {{"cases", "create", "-f", "-"}, "{\"stdin\":1}", "{\"stdin\":1}"},
      {{"cases", "create"}, "{\"piped\":true}", "{\"piped\":true}"},
      {{"cases", "create", "--data", ""}, "[1]", "[1]"},
      // Standard input from /dev/null or an empty pipe is not a terminal: an empty body.
      {{"cases", "create"}, std::nullopt, ""},
      {{"cases", "update", "C1"}, "", ""},
      {{"cases", "create", "--data", "\x01 not json \xff"}, std::nullopt, "\x01 not json \xff"},
  };
  for (const Case& c : cases) {
    RunResult result = Run(c.args, c.stdin_text);
    EXPECT_EQ(result.exit, 0) << ::testing::PrintToString(c.args) << result.err;
    // Bodies are compared byte for byte: the newline at the end of the file is kept, and bytes
    // that are neither JSON nor UTF-8 arrive unchanged.
    EXPECT_EQ(server_.last().body, c.body) << ::testing::PrintToString(c.args);
    // Create and update send this header even when the body is empty, unlike the get and delete
    // requests tested above.
    EXPECT_EQ(server_.last().Header("Content-Type"), "application/json");
  }
  // 3 << 20 is 3,145,728 bytes. The check uses the recorded size, not the text, to show that a
  // large piped body arrives in full.
  RunResult large = Run({"notes", "create"}, std::string(3 << 20, 'x'));
  EXPECT_EQ(large.exit, 0);
  EXPECT_EQ(server_.last().body_size, 3U << 20);

  // Earlier runs have left requests in the record, so the failures below are checked against this
  // count and not against an empty list.
  size_t before = server_.requests().size();
  RunResult unreadable = Run({"cases", "create", "--file", missing});
  EXPECT_EQ(unreadable.exit, 1);
  EXPECT_EQ(EnvelopeMessage(unreadable), "open " + missing + ": no such file or directory");
  // A directory fails at a later step than a missing file, when it is read and not when it is
  // opened, hence "read" in the message where the other has "open".
  RunResult directory = Run({"cases", "update", "C1", "-f", dir.path()});
  EXPECT_EQ(directory.exit, 1);
  EXPECT_EQ(EnvelopeMessage(directory), "read " + dir.path() + ": is a directory");
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(ResourceE2E, TerminalInputIsReadOnlyWhenAskedFor) {
  EchoMethods();
  // Without a body flag, a terminal on standard input is no body: nothing is sent.
  test::PtyProcess bare(CORVANE_BIN, {"cases", "create"}, EnvEntries(), test::StdoutTo::kPipe);
  // The message is awaited on the terminal because standard error goes there, while standard
  // output has its own pipe and must stay empty.
  EXPECT_TRUE(bare.ReadUntil("no request body: pass --data, --file, or pipe JSON via stdin"))
      << bare.output();
  test::ExitStatus bare_status = bare.Wait();
  EXPECT_TRUE(bare_status.exited);
  EXPECT_EQ(bare_status.code, 1);
  EXPECT_EQ(bare.captured_stdout(), "");
  EXPECT_TRUE(server_.requests().empty());

  // With --file - the terminal is read to its end (Ctrl-D on an empty line).
  test::PtyProcess typed(CORVANE_BIN, {"cases", "update", "C1", "--file", "-"}, EnvEntries(),
                         test::StdoutTo::kPipe);
  // The newline must come before the Ctrl-D. A terminal in line mode reports end of input only
  // when that key comes on an empty line; after unfinished text it would merely hand over what was
  // typed so far.
  typed.Write("{\"typed\":true}\n\x04");
  test::ExitStatus typed_status = typed.Wait();
  EXPECT_TRUE(typed_status.exited);
  EXPECT_EQ(typed_status.code, 0) << typed.output();
  EXPECT_EQ(typed.captured_stdout(), "{\n  \"did\": \"PATCH\"\n}\n");
  // Exactly one request in total, since the first run sent none. The assertion also guards the
  // call to last() below.
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.last().body, "{\"typed\":true}\n");
}

TEST_F(ResourceE2E, DeleteConfirmsAnEmptyReply) {
  struct Case {
    Reply reply;
    std::string id;
    std::string out;
  };
  // With a wholly empty reply corvane writes the confirmation itself from the id it was given,
  // escaping the quotes but leaving "/" and "é" alone. A reply with a document is printed in place
  // of the confirmation.
  const Case cases[] = {
      {Reply::Plain(204), "S1", "{\n  \"id\": \"S1\",\n  \"deleted\": true\n}\n"},
      {Reply::Plain(200), "a \"b\"/é", "{\n  \"id\": \"a \\\"b\\\"/é\",\n  \"deleted\": true\n}\n"},
      {Reply::Json(200, R"({"id":"S1","archived":true})"), "S1",
       "{\n  \"id\": \"S1\",\n  \"archived\": true\n}\n"},
      // White space is not empty: it is printed as a document of white space, that is nothing.
      {Reply::Plain(200, " \n"), "S1", ""},
  };
  for (const Case& c : cases) {
    // The handler refers to the row instead of copying it. Rows live until the test body ends, and
    // each pass installs a new handler before its run.
    server_.OnAny([&c](const RecordedRequest&) { return c.reply; });
    RunResult result = Run({"spaces", "delete", c.id});
    EXPECT_EQ(result.exit, 0) << c.id << result.err;
    EXPECT_EQ(result.out, c.out) << c.id;
    EXPECT_EQ(server_.last().method, "DELETE");
  }
}

TEST_F(ResourceE2E, ArgumentCountsAreCheckedBeforeAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Commands that take no argument report a surplus one as an unknown command, not as a wrong
  // count. The "--bogus" row also lacks its id, yet the flag is what gets reported, so flags are
  // parsed before arguments are counted.
  const Case cases[] = {
      {{"spaces", "get"}, "accepts 1 arg(s), received 0"},
      {{"spaces", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"cases", "update"}, "accepts 1 arg(s), received 0"},
      {{"cases", "update", "a", "b", "c", "-d", "{}"}, "accepts 1 arg(s), received 3"},
      {{"notes", "delete"}, "accepts 1 arg(s), received 0"},
      {{"agents", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"files", "upload"}, "accepts 1 arg(s), received 0"},
      {{"files", "download", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"spaces", "create", "x"}, "unknown command \"x\" for \"corvane spaces create\""},
      {{"users", "me", "x"}, "unknown command \"x\" for \"corvane users me\""},
      {{"spaces", "get", "--bogus"}, "unknown flag: --bogus"},  // flags first
      {{"spaces", "get", "a", "--data", "{}"}, "unknown flag: --data"},
      {{"files", "download", "F", "--out"}, "flag needs an argument: --out"},
      {{"files", "upload", "p", "--space_id", "S"}, "unknown flag: --space_id"},
  };
  for (const Case& c : cases) {
    RunResult result = RunUnconfigured(c.args);  // no configuration needed to fail these
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result), c.message) << ::testing::PrintToString(c.args);
  }
}

// A verb that a row leaves out, or a mistyped one, is an unknown command of the group: nothing
// is sent, nothing printed on standard output. The group alone still shows its help.
TEST_F(ResourceE2E, UnknownVerbsFailWithoutARequest) {
  EchoMethods();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In these rows a suggestion is either at most two single-letter edits away or begins with the
  // typed word: "lst" is one edit from "list" and two from "get", and "down" begins "download".
  // "remove" is near nothing and gets no hint. "get" is listed before "delete", so the hints
  // aren't sorted by name.
  const Case cases[] = {
      {{"agents", "delete", "agt_1"}, "unknown command \"delete\" for \"corvane agents\""},
      {{"users", "create"}, "unknown command \"create\" for \"corvane users\""},
      {{"users", "update", "x", "-d", "{}"}, "unknown command \"update\" for \"corvane users\""},
      {{"users", "delete", "x"}, "unknown command \"delete\" for \"corvane users\""},
      {{"files", "create", "-d", "{}"}, "unknown command \"create\" for \"corvane files\""},
      {{"spaces", "lst"},
       "unknown command \"lst\" for \"corvane spaces\"\n\nDid you mean this?\n\tlist\n\tget\n"},
      {{"notes", "Get", "n_1"},
       "unknown command \"Get\" for \"corvane notes\"\n\nDid you mean this?\n\tget\n"},
      {{"procedures", "del", "p_1"},
       "unknown command \"del\" for \"corvane procedures\"\n\nDid you mean "
       "this?\n\tget\n\tdelete\n"},
      {{"files", "down", "f_1", "--out", "x"},
       "unknown command \"down\" for \"corvane files\"\n\nDid you mean this?\n\tdownload\n"},
      {{"cases", "remove", "c_1"}, "unknown command \"remove\" for \"corvane cases\""},
  };
  for (const Case& c : cases) {
    // Run supplies a working configuration, so a verb accepted by mistake would reach the server
    // and show up in the final check.
    RunResult result = Run(c.args);
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(EnvelopeMessage(result), c.message) << ::testing::PrintToString(c.args);
  }
  for (const char* group : {"spaces", "cases", "notes", "procedures", "agents", "files", "users"}) {
    RunResult alone = Run({group});
    EXPECT_EQ(alone.exit, 0) << group;
    EXPECT_EQ(alone.err, "") << group;
    EXPECT_NE(alone.out.find("Manage " + std::string(group)), std::string::npos) << alone.out;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ResourceE2E, OutputFormatIsCheckedBeforeConfigurationAndBody) {
  // The flag is tried before and after the command, with "=" and as a separate word. Each row has
  // a later fault too, the absent configuration, and the upload also names a file that doesn't
  // exist; neither may be reported first.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"spaces", "list", "-o", "yaml"},
        {"--output", "yaml", "cases", "create"},
        {"notes", "update", "N", "--output=yaml"},
        {"-o", "yaml", "users", "me"},
        {"files", "download", "F", "-o", "yaml"},
        {"files", "upload", "/no/such/file", "-o", "yaml"}}) {
    RunResult result = RunUnconfigured(args);
    EXPECT_EQ(result.exit, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(EnvelopeMessage(result),
              "unsupported output format \"yaml\" (only json is supported)");
  }
  // The format must match exactly: upper case, a trailing space and an empty value are all
  // refused, so an empty value doesn't fall back to json.
  for (const char* format : {"JSON", "", "json ", "table"}) {
    RunResult result = Run({"spaces", "get", "S", "--output", format});
    EXPECT_EQ(result.exit, 1) << format;
    EXPECT_EQ(EnvelopeMessage(result),
              "unsupported output format " + Quote(format) + " (only json is supported)");
  }
  EXPECT_TRUE(server_.requests().empty());
  // Without any configuration, the missing base URL comes before the missing body.
  RunResult unconfigured = RunUnconfigured({"cases", "create"});
  EXPECT_EQ(unconfigured.exit, 1);
  EXPECT_EQ(EnvelopeMessage(unconfigured),
            "no base URL: run `corvane auth login` or set CORVANE_BASE_URL");
}

TEST_F(ResourceE2E, SavedInstanceAndFlagsChooseTheService) {
  EchoMethods();
  std::string dir = sandbox_.config_home() + "/corvane";
  // The saved files must exist before the first run. config.json names the current instance,
  // "dev", and that name selects dev.json, which holds the key and the base URL.
  std::filesystem::create_directories(dir);
  test::WriteTestFile(dir + "/config.json", "{\n  \"current_instance\": \"dev\"\n}\n");
  test::WriteTestFile(dir + "/dev.json", "{\n  \"api_key\": \"sk-saved\",\n  \"base_url\": \"" +
                                             server_.url() + "//\"\n}\n");
  // No settings come from the environment here, so both the address and the key can only come from
  // the saved files in the sandbox.
  RunResult saved = RunUnconfigured({"spaces", "get", "S"});
  EXPECT_EQ(saved.exit, 0) << saved.err;
  EXPECT_EQ(server_.last().target, Api("/spaces/S"));  // trailing slashes trimmed
  EXPECT_EQ(server_.last().Header("Authorization"), "Bearer sk-saved");

  // --base-url wins over the saved file, CORVANE_API_KEY over the saved key.
  test::FakeServer other;
  other.OnAny([](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  // A second server makes the winner visible: a request sent to the saved address would not be in
  // this record. RunCorvane is called directly so that the key is the one variable passed and the
  // address has to come from the flag.
  RunResult flagged = test::RunCorvane(sandbox_, {"spaces", "list", "--base-url", other.url()},
                                       {{"CORVANE_API_KEY", "sk-env"}});
  EXPECT_EQ(flagged.exit, 0) << flagged.err;
  EXPECT_EQ(other.last().Header("Authorization"), "Bearer sk-env");

  // A named instance without a saved file has no base URL.
  RunResult unknown = RunUnconfigured({"spaces", "list", "-i", "nowhere"});
  EXPECT_EQ(unknown.exit, 1);
  EXPECT_EQ(EnvelopeMessage(unknown),
            "no base URL: run `corvane auth login` or set CORVANE_BASE_URL");
}

TEST_F(ResourceE2E, UnreachableServiceIsATransportError) {
  std::string url = server_.url();
  RunResult result =
      test::RunCorvane(sandbox_, {"spaces", "get", "S"},
                       {{"CORVANE_BASE_URL", "http://127.0.0.1:1"}, {"CORVANE_API_KEY", kKey}});
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  // rfind with position 0 tests for a prefix. The message must start with the method and the full
  // quoted URL; the reason after the colon is left open.
  EXPECT_EQ(EnvelopeMessage(result).rfind("Get \"http://127.0.0.1:1/api/v1/public/spaces/S\": ", 0),
            0U)
      << result.err;
}

}  // namespace
}  // namespace corvane
