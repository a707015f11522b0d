// The configuration directory on the real binary cannot be turned against its owner: the root
// file is no instance, directories others may write to are refused before any write, instance
// files end private, files that are not regular are never replaced, and the temporary files
// of a killed write are removed by the next one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_server.h"
#include "support/instance_files.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::EnvelopeMessage;
using test::FakeServer;
using test::RecordedRequest;
using test::Reply;
using test::RunCorvane;
using test::RunResult;
using test::Sandbox;

// Puts the sandboxed configuration directory into an awkward state, runs the commands that write
// to it, and checks the exit code, the message and a snapshot taken beforehand. The fixture seeds
// dev as current and prod beside it, and the fake server answers login, so each writer succeeds
// unless the state under test stops it. The recorded requests show whether a refusal came before
// the network was used. Tests that change modes, owners or files put them back as they go, because
// later steps share the same sandbox.
constexpr const char* kUserPath = "/api/v1/public/users/me";

class ConfigSafetyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.On("GET", kUserPath,
               [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"u_1"})"); });
    test::WriteInstance(sandbox_, "dev", "sk-dev-key", "https://dev.example");
    test::WriteInstance(sandbox_, "prod", "sk-prod-key", "https://prod.example");
    test::WriteRoot(sandbox_, "dev");
  }

  /// The instance name that login makes of the fake server's address.
  std::string loginName() const { return "127.0.0.1-" + std::to_string(server_.port()); }
  std::string dir() const { return test::ConfigDir(sandbox_); }
  std::string path(const std::string& name) const { return dir() + "/" + name; }

  // Without stdin_text no input text is supplied; login is the writer that passes one, for its
  // key.
  RunResult Run(std::vector<std::string> args, std::optional<std::string> stdin_text = {}) {
    return RunCorvane(sandbox_, std::move(args), {}, std::move(stdin_text));
  }
  // The key arrives on standard input and the address has no scheme. The saved base URL is still
  // expected to be the server's full URL, as the file comparison in the private-mode test shows.
  RunResult Login() {
    return Run({"auth", "login", "127.0.0.1:" + std::to_string(server_.port())}, "sk-new-key");
  }
  RunResult Logout() { return Run({"auth", "logout", "dev"}); }
  RunResult Use() { return Run({"config", "use", "prod"}); }

  /// The three commands that write, by name.
  std::vector<std::pair<std::string, std::function<RunResult()>>> Writers() {
    // The functions capture the fixture and run the command only when called. Order matters when
    // they succeed: logout deletes dev, so it works once per seeding, while config use needs prod,
    // which the others leave alone.
    return {{"login", [this] { return Login(); }},
            {"logout", [this] { return Logout(); }},
            {"config use", [this] { return Use(); }}};
  }

  Sandbox sandbox_;
  FakeServer server_;
};

TEST_F(ConfigSafetyE2E, TheRootFileIsNeverTakenForAnInstance) {
  const auto before = test::SnapshotDir(dir());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const auto invalid = [](const std::string& name) {
    return "invalid instance name \"" + name + "\": the name of the root file config.json";
  };
  // Upper and lower case are treated alike, because Config.json is the root file itself wherever
  // file names ignore case.
  const Case cases[] = {
      {{"auth", "logout", "config"}, invalid("config")},
      {{"auth", "logout", "Config"}, invalid("Config")},
      {{"--instance", "config", "auth", "logout"}, invalid("config")},
      // Refused before a key is read or sent.
      {{"auth", "login", "config"}, invalid("config")},
      {{"auth", "login", "--instance", "CONFIG"}, invalid("config")},
      // As for any name that has no instance file.
      {{"config", "use", "config"},
       "instance \"config\" not found: run `corvane auth login config`"},
  };
  for (const Case& c : cases) {
    // Every case gets a key on standard input, so a login that wrongly went ahead would not stop
    // for lack of one and would show up in the request list below.
    RunResult result = Run(c.args, "sk-new-key");
    EXPECT_EQ(result.exit, 1) << c.args.back();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result.err), c.message);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(test::SnapshotDir(dir()), before);
}

TEST_F(ConfigSafetyE2E, DirectoriesOthersMayWriteToAreRefusedBeforeAnyWrite) {
  // Both the parent and the configuration directory are tried, since whoever can write to the
  // parent can rename or replace the directory inside it.
  for (const std::string& which : {sandbox_.config_home(), dir()}) {
    // 0770 lets only the group write and 0702 only others, so either bit alone must be enough for
    // a refusal.
    for (unsigned mode : {0777u, 0770u, 0702u}) {
      ASSERT_EQ(::chmod(which.c_str(), mode), 0);
      const auto before = test::SnapshotDir(dir());
      for (const auto& [command, run] : Writers()) {
        // The mode appears in decimal in the trace: 0777 is printed as 511.
        SCOPED_TRACE(which + " " + std::to_string(mode) + " " + command);
        RunResult result = run();
        EXPECT_EQ(result.exit, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(EnvelopeMessage(result.err), "unsafe directory " + which +
                                                   ": writable by group or others: run `chmod "
                                                   "700 " +
                                                   which + "`");
        EXPECT_EQ(test::SnapshotDir(dir()), before);
      }
      EXPECT_TRUE(server_.requests().empty()) << "login asked for the key before refusing";
      // Reading stays as it was.
      RunResult list = Run({"config", "list"});
      EXPECT_EQ(list.exit, 0) << list.err;
      EXPECT_NE(list.out.find("\"current\": \"dev\""), std::string::npos);
      EXPECT_EQ(Run({"config", "current"}).exit, 0);
      // Restored before the next round; a parent left writable would be the one reported when the
      // inner directory is tested.
      ASSERT_EQ(::chmod(which.c_str(), 0700), 0);
    }
  }
  // Once fixed as told, the same commands succeed.
  for (const auto& [command, run] : Writers()) {
    RunResult result = run();
    EXPECT_EQ(result.exit, 0) << command << ": " << result.err;
  }
}

TEST_F(ConfigSafetyE2E, DirectoriesOfAnotherUserAreRefused) {
  // Only root may change a file's owner. Root can also write despite permission bits and
  // ownership, so the refusals below come from the program's own check and not from the system.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  for (const std::string& which : {sandbox_.config_home(), dir()}) {
    // A group of -1 leaves the group unchanged, so the owner is all that differs. The advice names
    // uid 0 because the test itself runs as root.
    ASSERT_EQ(::chown(which.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    const auto before = test::SnapshotDir(dir());
    for (const auto& [command, run] : Writers()) {
      SCOPED_TRACE(which + " " + command);
      RunResult result = run();
      EXPECT_EQ(result.exit, 1);
      EXPECT_EQ(EnvelopeMessage(result.err),
                "unsafe directory " + which +
                    ": owned by another user (uid 65534): run `sudo chown 0 " + which +
                    "` and `chmod 700 " + which + "`");
      EXPECT_EQ(test::SnapshotDir(dir()), before);
    }
    ASSERT_EQ(::chown(which.c_str(), 0, static_cast<gid_t>(-1)), 0);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ConfigSafetyE2E, InstanceFilesEndPrivateTheRootFileKeepsItsMode) {
  // Login must overwrite an existing file here, since a new one would not show whether an old,
  // wider mode is carried over. Both files start at 0644: the instance file must end at 0600, the
  // root file must stay as it was.
  test::WriteInstance(sandbox_, loginName(), "sk-old", "http://old");
  ASSERT_EQ(::chmod(path(loginName() + ".json").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(path("config.json").c_str(), 0644), 0);
  RunResult result = Login();
  ASSERT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(test::FileMode(path(loginName() + ".json")), 0600u);
  EXPECT_EQ(test::ReadConfigFile(sandbox_, loginName() + ".json"),
            test::InstanceFileText("sk-new-key", server_.url()));
  EXPECT_EQ(test::FileMode(path("config.json")), 0644u);
}

TEST_F(ConfigSafetyE2E, LinksToAFIFOAreRefusedAndNeverReplaced) {
  // The FIFO lives outside the configuration directory, so only the link to it is part of the
  // snapshots.
  test::TempDir elsewhere;
  const std::string fifo = elsewhere.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::function<RunResult()> run;
  };
  // Each case pairs a file with a command that has to write it: login its instance file, config
  // use the root file.
  const Case cases[] = {
      {loginName() + ".json", [this] { return Login(); }},
      {"config.json", [this] { return Use(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Login's file does not exist yet; removing a missing path does nothing and raises no error.
    std::filesystem::remove(path(c.file));
    std::filesystem::create_symlink(fifo, path(c.file));
    const auto before = test::SnapshotDir(dir());
    RunResult result = c.run();
    EXPECT_EQ(result.exit, 1);
    // The message names both the link and its target, so the user can tell which of the two is the
    // wrong kind of file.
    EXPECT_EQ(EnvelopeMessage(result.err),
              "replace " + path(c.file) + ": " + fifo + " is not a regular file");
    EXPECT_EQ(test::SnapshotDir(dir()), before);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // Reading such a file fails at once instead of waiting for a writer.
    EXPECT_EQ(Run({"config", "list"}).exit, 0);
    std::filesystem::remove(path(c.file));
    // The second case removed the root file together with its link, so it is written again.
    test::WriteRoot(sandbox_, "dev");
  }
}

TEST_F(ConfigSafetyE2E, TemporaryFilesOfAKilledWriteAreRemovedByTheNextWrite) {
  // What a write killed between creating its temporary file and renaming it leaves behind.
  const std::vector<std::string> left = {".dev.json.tmp-k1llw41t", ".config.json.tmp-0z9y8x7w"};
  // Near misses that must survive: an ordinary name, a hidden file without the .tmp- part, and a
  // temporary-looking name without the leading dot.
  const std::vector<std::string> others = {"notes.txt", ".dev.json.bak", "dev.json.tmp-k1llw41t"};
  for (const auto& [command, run] : Writers()) {
    SCOPED_TRACE(command);
    // Written again for each command, since the one before has cleaned them up. None of the three
    // has to write dev.json's contents, yet its leftover must go too: the cleanup reaches beyond
    // the file being written.
    for (const std::string& name : left) {
      test::WriteConfigFile(sandbox_, name, "{\n  \"api_key\": \"sk-half");
    }
    for (const std::string& name : others) test::WriteConfigFile(sandbox_, name, "mine");
    RunResult result = run();
    ASSERT_EQ(result.exit, 0) << result.err;
    for (const std::string& name : left) {
      EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
    }
    for (const std::string& name : others) {
      EXPECT_EQ(test::ReadConfigFile(sandbox_, name), "mine");
    }
    // Logout has just deleted dev, so it is put back after every command.
    test::WriteInstance(sandbox_, "dev", "sk-dev-key", "https://dev.example");
  }
}

}  // namespace
}  // namespace corvane
