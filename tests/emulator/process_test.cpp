// The corvane-emulator executable: its ready line, signals, options and the state file.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "emulator_fixture.h"
#include "support/emulator_process.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace corvane::emulator::testing {
namespace {

using test::EmulatorProcess;

// Runs the emulator executable as a child process and judges it from outside, by its replies, exit
// codes, output and files. Tests of a serving emulator hold an EmulatorProcess, wait for ready,
// send requests through ClientOf and expect 0 from Stop. Command lines that end by themselves go
// through RunEmulator, which hands back the exit code and both outputs. The state tests add a
// temporary directory, whose state file links one run to the next or must survive a refused start
// unchanged.
httplib::Client ClientOf(const EmulatorProcess& emulator, const std::string& key) {
  httplib::Client client("127.0.0.1", emulator.port());
  client.set_bearer_token_auth(key);
  return client;
}

test::RunResult RunEmulator(const std::vector<std::string>& args) {
  test::RunOptions options;
  options.args = args;
  return test::RunProgram(CORVANE_EMULATOR_BIN, options);
}

TEST(ProcessTest, PrintsReadyLineAndEndsCleanlyOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    EmulatorProcess emulator(CORVANE_EMULATOR_BIN);
    ASSERT_TRUE(emulator.ready());
    // regex_match has to cover the whole string, so a path or a trailing slash after the port
    // would fail.
    EXPECT_TRUE(std::regex_match(emulator.base_url(), std::regex(R"(http://127\.0\.0\.1:\d+)")))
        << emulator.base_url();
    EXPECT_GE(emulator.api_key().size(), 32u) << "a generated key must be too long to guess";
    auto me = ClientOf(emulator, emulator.api_key()).Get(Api("/users/me"));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(emulator.Stop(signal), 0);
  }
}

TEST(ProcessTest, GivenKeyAndPort) {
  EmulatorProcess first(CORVANE_EMULATOR_BIN, {"--api-key", "my-key"});
  ASSERT_TRUE(first.ready());
  EXPECT_EQ(first.api_key(), "my-key");
  // The same port again cannot be had while the first emulator holds it.
  test::RunResult second = RunEmulator({"--port", std::to_string(first.port())});
  EXPECT_EQ(second.exit, 1);
  EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
  EXPECT_EQ(first.Stop(), 0);
}

TEST(ProcessTest, StateIsKeptAcrossRuns) {
  test::TempDir dir;
  std::string state = dir.Path("state.json");
  std::string case_id;
  std::string file_id;
  std::string first_key;
  {
    // The inner scope ends the first process before the second one opens the same state file; only
    // the identifiers and the key outlive it.
    EmulatorProcess first(CORVANE_EMULATOR_BIN, {"--state", state});
    ASSERT_TRUE(first.ready());
    first_key = first.api_key();
    httplib::Client client = ClientOf(first, first_key);
    auto space = client.Post(Api("/spaces"), R"({"name":"Kept"})", "application/json");
    ASSERT_TRUE(space && space->status == 201);
    // A case needs the identifier of an existing space, so the space is created first and its
    // reply supplies it.
    Json body = {{"space_id", BodyOf(space)["id"]}, {"title", "survives"}};
    auto created = client.Post(Api("/cases"), body.dump(), "application/json");
    ASSERT_TRUE(created && created->status == 201);
    case_id = BodyOf(created)["id"];
    auto uploaded = client.Post(
        Api("/files"),
        httplib::MultipartFormDataItems{{"file", "kept bytes", "kept.txt", "text/plain"}});
    ASSERT_TRUE(uploaded && uploaded->status == 201) << (uploaded ? uploaded->body : "");
    file_id = BodyOf(uploaded)["id"];
    EXPECT_EQ(first.Stop(), 0);
  }
  // Read and write for the owner, nothing for group and others.
  EXPECT_EQ(test::FileMode(state), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"state.json", "state.json.files"}))
      << "no temporary file may stay behind";

  EmulatorProcess second(CORVANE_EMULATOR_BIN, {"--state", state});
  ASSERT_TRUE(second.ready());
  httplib::Client client = ClientOf(second, second.api_key());
  auto kept = client.Get(Api("/cases/" + case_id));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->status, 200);
  EXPECT_EQ(BodyOf(kept)["title"], "survives");
  // The key of the first run still works.
  auto me = ClientOf(second, first_key).Get(Api("/users/me"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  // So does the file, under a new URL.
  std::string url = BodyOf(client.Get(Api("/files/" + file_id)))["download_url"];
  auto bytes =
      httplib::Client("127.0.0.1", second.port()).Get(url.substr(second.base_url().size()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->body, "kept bytes");
  EXPECT_EQ(second.Stop(), 0);
}

TEST(ProcessTest, BrokenStateIsNotOverwritten) {
  test::TempDir dir;
  std::string state = dir.Path("state.json");
  // Broken at three depths: no JSON at all, JSON of another format, and a state whose format is
  // named properly but whose record has a number as its id.
  const std::string contents[] = {
      "not json",
      R"({"format":"other"})",
      R"({"format":"corvane-emulator-state","version":1,"owner_id":"usr_1","records":{"cases":[{"id":7}]}})",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    test::WriteTestFile(state, content);
    test::RunResult run = RunEmulator({"--state", state});
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(state), std::string::npos) << run.err;
    std::stringstream kept;
    kept << std::ifstream(state).rdbuf();
    // The refused file must be the same byte for byte, so that its owner can still repair it.
    EXPECT_EQ(kept.str(), content);
  }
}

TEST(ProcessTest, HelpAndBadOptions) {
  test::RunResult help = RunEmulator({"--help"});
  EXPECT_EQ(help.exit, 0);
  // rfind with position 0 can match only at the start, which makes this a test of the prefix.
  EXPECT_EQ(help.out.rfind("Usage: corvane-emulator", 0), 0u);
  // Covers unknown names, values that are no number or out of range (a port ends at 65535), a
  // missing value, seeds that cannot be used and a stray word.
  const std::vector<std::string> bad[] = {
      {"--bogus"},           {"--port", "abc"},          {"--port", "70000"},   {"--port"},
      {"--seed", "files=3"}, {"--seed", "cases"},        {"--max-upload", "0"}, {"extra"},
      {"--max-limit", "0"},  {"--api-key", "has space"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    test::RunResult run = RunEmulator(args);
    // A bad command line exits with 2, while a port in use or a broken state file exits with 1.
    // Scripts can tell the two apart.
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("corvane-emulator: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\n\nUsage: corvane-emulator [options]\n"), std::string::npos)
        << run.err;
  }
  // An unknown option is named as such, whether or not a word follows it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"--bogus", "x"}, {"--bogus=1"}}) {
    // The name is reported without its value: "--bogus=1" must give the same line as "--bogus".
    EXPECT_TRUE(RunEmulator(args).err.starts_with("corvane-emulator: unknown option --bogus\n"))
        << args.size();
  }
  EXPECT_TRUE(RunEmulator({"--port"}).err.starts_with("corvane-emulator: --port: needs a value\n"));
}

TEST(ProcessTest, SeedsManyRecords) {
  // The limit is raised to 1000 to allow the page size requested below.
  EmulatorProcess emulator(CORVANE_EMULATOR_BIN, {"--seed", "cases=20000", "--seed-text-bytes",
                                                  "100", "--max-limit=1000"});
  ASSERT_TRUE(emulator.ready());
  auto page = ClientOf(emulator, emulator.api_key()).Get(Api("/cases?limit=1000"));
  ASSERT_TRUE(page);
  Json body = BodyOf(page);
  EXPECT_EQ(body["data"].size(), 1000u);
  // The page holds 1000 of 20,000 cases, so more must follow.
  EXPECT_EQ(body["has_more"], true);
  // The seeded text has exactly the number of bytes given to --seed-text-bytes.
  EXPECT_EQ(body["data"][0]["description"].get<std::string>().size(), 100u);
  EXPECT_EQ(emulator.Stop(), 0);
}

}  // namespace
}  // namespace corvane::emulator::testing
