// A user's whole session against corvane-emulator: every command of the tree, run as the real
// binary, from login to logout.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace corvane::test {
namespace {

using nlohmann::json;

// Plays one long session in which each step builds on the ones before. Ok and Fails run a single
// command and hand back the parsed document from standard output or standard error, so ids from
// one reply feed the next command. The order matters: the login saves the instance and key that
// later commands rely on, records are created before they are listed or changed, and the logout
// comes last. Emulator, home directory and file directory belong to the fixture, so the second
// test starts with nothing saved.
class WalkthroughTest : public ::testing::Test {
 protected:
  // Runs corvane and expects success with one JSON document on stdout.
  json Ok(std::vector<std::string> args, std::optional<std::string> stdin_text = std::nullopt) {
    // Built before `args` is moved into the call below, because the failure messages need the
    // command line afterwards.
    std::string line;
    for (const auto& a : args) line += a + " ";
    RunResult r = RunCorvane(sandbox_, std::move(args), {}, std::move(stdin_text));
    EXPECT_EQ(r.exit, 0) << line << "\nstderr: " << r.err;
    // accept takes exactly one JSON document, so a second one or stray text after it fails here.
    EXPECT_TRUE(json::accept(r.out)) << line << "\nstdout: " << r.out;
    // With exceptions off, bad output gives a discarded value instead of ending the test with a
    // parse error; the check above has already reported it.
    return json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  }

  // Runs corvane and expects the given exit code with a JSON document on stderr.
  json Fails(int exit, std::vector<std::string> args) {
    RunResult r = RunCorvane(sandbox_, std::move(args));
    EXPECT_EQ(r.exit, exit) << r.err;
    // A failing command must leave standard output empty, so that a reader of it never gets half a
    // result.
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(json::accept(r.err)) << r.err;
    return json::parse(r.err, nullptr, /*allow_exceptions=*/false);
  }

  // Declared first and therefore destroyed last, so the emulator outlives the sandbox and the
  // files.
  EmulatorProcess emulator_{CORVANE_EMULATOR_BIN};
  Sandbox sandbox_;
  TempDir files_;
};

TEST_F(WalkthroughTest, EveryCommandFromLoginToLogout) {
  // ASSERT ends the test here, since without a running emulator its port and key are of no use to
  // the steps below.
  ASSERT_TRUE(emulator_.ready());
  const std::string host = "localhost:" + std::to_string(emulator_.port());
  // The name the login is expected to derive from the host: for port 8080, `localhost:8080`
  // becomes `localhost-8080`.
  const std::string instance = "localhost-" + std::to_string(emulator_.port());

  EXPECT_TRUE(Ok({"version"}).contains("version"));

  // Log in with a piped key; the instance becomes current.
  json login = Ok({"auth", "login", host}, emulator_.api_key() + "\n");
  EXPECT_EQ(login["instance"], instance);
  EXPECT_EQ(login["status"], "authenticated");
  // Two separate commands have to name the same user, so the id itself need not be known.
  EXPECT_EQ(Ok({"auth", "status"})["user"]["id"], Ok({"users", "me"})["id"]);
  EXPECT_EQ(Ok({"config", "current"})["instance"], instance);
  EXPECT_EQ(Ok({"config", "list"})["instances"][0]["current"], true);
  EXPECT_EQ(Ok({"config", "use", instance})["status"], "current");

  // Spaces, cases (paged one at a time), notes from standard input, procedures, agents.
  std::string space = Ok({"spaces", "create", "--data", R"({"name":"Ops"})"})["id"];
  EXPECT_EQ(Ok({"spaces", "get", space})["name"], "Ops");
  EXPECT_EQ(Ok({"spaces", "update", space, "-d", R"({"name":"Ops 2"})"})["name"], "Ops 2");
  std::vector<std::string> cases;
  for (const char* title : {"first", "second", "third"}) {
    // Kept in the order of creation; the paging checks below rely on cases[2] being the last one
    // listed.
    cases.push_back(Ok(
        {"cases", "create", "--data", json{{"space_id", space}, {"title", title}}.dump()})["id"]);
  }
  // One record per page, so `--all` has to follow the cursor to collect three records, and then
  // merges them into a single `data` array.
  json all = Ok({"cases", "list", "--space_id", space, "--limit", "1", "--all"});
  ASSERT_EQ(all["data"].size(), 3U);
  EXPECT_EQ(all["data"][2]["id"], cases[2]);
  // Two of the three cases fit on this page, which leaves one: `has_more` is true, and the page
  // fetched with the cursor begins with the third case.
  json page = Ok({"cases", "list", "--space_id", space, "--limit", "2"});
  EXPECT_EQ(page["has_more"], true);
  EXPECT_EQ(Ok({"cases", "list", "--cursor", page["next_cursor"], "--limit", "2", "--space_id",
                space})["data"][0]["id"],
            cases[2]);
  EXPECT_EQ(Ok({"cases", "update", cases[0], "--data", R"({"status":"resolved"})"})["status"],
            "resolved");
  // Without `--data` the body is read from standard input, which Ok fills from its second
  // argument.
  json note = Ok({"notes", "create"},
                 json{{"space_id", space}, {"case_id", cases[0]}, {"body", "hi"}}.dump());
  EXPECT_EQ(Ok({"notes", "list", "--case_id", cases[0]})["data"][0]["id"], note["id"]);
  std::string procedure = Ok({"procedures", "create", "--data",
                              json{{"space_id", space}, {"name", "Restart"}}.dump()})["id"];
  EXPECT_EQ(Ok({"procedures", "list", "--space_id", space})["data"][0]["id"], procedure);
  std::string agent = Ok({"agents", "create", "--data", R"({"name":"Triage"})"})["id"];
  EXPECT_EQ(Ok({"agents", "update", agent, "--data", R"({"status":"paused"})"})["status"],
            "paused");
  EXPECT_EQ(Ok({"agents", "get", agent})["name"], "Triage");
  EXPECT_FALSE(Ok({"agents", "list"})["data"].empty());
  EXPECT_FALSE(Ok({"users", "list"})["data"].empty());

  // Files: upload, find, download to stdout and to a path, rename, delete.
  const std::string bytes("report\0with a NUL\n", 18);
  std::string local = files_.path() + "/report.bin";
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before the upload reads them. Binary mode keeps them unchanged.
  std::ofstream(local, std::ios::binary) << bytes;
  json file = Ok({"files", "upload", local, "--space-id", space});
  std::string file_id = file["id"];
  // 18 bytes, the NUL included; a size measured as a C string would stop at 6, after `report`.
  EXPECT_EQ(file["size"], bytes.size());
  EXPECT_EQ(Ok({"files", "list", "--space_id", space})["data"][0]["id"], file_id);
  EXPECT_EQ(Ok({"files", "get", file_id})["name"], "report.bin");
  // Called directly instead of through Ok, because the output is the file itself and would fail
  // the JSON check.
  RunResult raw = RunCorvane(sandbox_, {"files", "download", file_id});
  EXPECT_EQ(raw.exit, 0) << raw.err;
  EXPECT_EQ(raw.out, bytes);
  std::string copy = files_.path() + "/copy.bin";
  // With `--out` the bytes go to the path, and standard output is free for a JSON document again.
  EXPECT_EQ(Ok({"files", "download", file_id, "--out", copy})["status"], "downloaded");
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(Ok({"files", "update", file_id, "--data", R"({"name":"r.bin"})"})["name"], "r.bin");
  EXPECT_EQ(Ok({"files", "delete", file_id})["deleted"], true);

  // Failures keep their classes: missing record 4, invalid body 5.
  EXPECT_EQ(Fails(4, {"spaces", "get", "spc_missing"})["error"]["code"], "not_found");
  EXPECT_EQ(Fails(5, {"cases", "create", "--data", "{}"})["error"]["code"], "validation_error");
  // The note was attached to cases[0] and is deleted only after it, so it has to survive the
  // removal of its case.
  for (const auto& id : cases) EXPECT_EQ(Ok({"cases", "delete", id})["deleted"], true);
  EXPECT_EQ(Ok({"notes", "delete", note["id"]})["id"], note["id"]);
  EXPECT_EQ(Ok({"procedures", "delete", procedure})["deleted"], true);
  EXPECT_EQ(Ok({"spaces", "delete", space})["deleted"], true);

  // Logging out forgets the instance; data commands then have nowhere to go.
  EXPECT_EQ(Ok({"auth", "logout"})["status"], "logged_out");
  // Listing still succeeds after the logout, with an empty string as the current instance.
  EXPECT_EQ(Ok({"config", "list"})["current"], "");
  // Exit code 1 and not 3 or 4: with no address known the command stops before there is a server
  // to refuse it.
  EXPECT_EQ(Fails(1, {"spaces", "list"})["error"]["message"],
            "no base URL: run `corvane auth login` or set CORVANE_BASE_URL");
}

TEST_F(WalkthroughTest, AWrongKeyIsRefusedAndNothingIsSaved) {
  ASSERT_TRUE(emulator_.ready());
  const std::string host = "localhost:" + std::to_string(emulator_.port());
  RunResult login = RunCorvane(sandbox_, {"auth", "login", host}, {}, "not-the-key\n");
  // A refused login exits with 1, whereas the data command below exits with 3 for a wrong key.
  EXPECT_EQ(login.exit, 1);
  EXPECT_NE(login.err.find("invalid API key"), std::string::npos) << login.err;
  // Even the instance's name and address must not be kept after a failed login.
  EXPECT_EQ(Ok({"config", "list"})["instances"].size(), 0U);

  // With the key in the environment but a wrong one, data commands exit 3.
  RunResult list =
      RunCorvane(sandbox_, {"spaces", "list"},
                 {{"CORVANE_BASE_URL", emulator_.base_url()}, {"CORVANE_API_KEY", "wrong"}});
  // Address and key come from the environment alone here, as the failed login left no instance to
  // fall back on.
  EXPECT_EQ(list.exit, 3) << list.err;
}

}  // namespace
}  // namespace corvane::test
