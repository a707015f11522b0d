// `corvane config list|use|current` on the real binary: saved instances only, no service.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "support/instance_files.h"
#include "support/run.h"

namespace corvane {
namespace {

using test::EnvelopeMessage;
using test::RunCorvane;
using test::RunResult;
using test::Sandbox;

// Two tests compare this with the whole envelope message, so a change of wording in the binary has
// to be made here too.
const char* const kNoCurrent =
    "no current instance: run `corvane auth login` or `corvane config use <instance>`";

// GoogleTest builds a new fixture object for each test, so sandbox_ starts afresh and no test sees
// instances saved by another. Tests write files first, run the binary, then compare its output or
// the directory.
class ConfigE2E : public ::testing::Test {
 protected:
  RunResult Config(std::vector<std::string> args) {
    args.insert(args.begin(), "config");
    // The global flags are accepted and play no part.
    args.insert(args.end(), {"--instance", "ignored", "--base-url", "http://ignored", "-o", "x"});
    return RunCorvane(sandbox_, std::move(args));
  }

  std::string dir() const { return test::ConfigDir(sandbox_); }
  std::string Read(const std::string& name) { return test::ReadConfigFile(sandbox_, name); }

  Sandbox sandbox_;
};

// With nothing saved, list still succeeds and prints a document with an empty array, while current
// fails with exit code 1.
TEST_F(ConfigE2E, WithoutADirectoryNothingIsSavedOrCurrent) {
  RunResult list = Config({"list"});
  EXPECT_EQ(list.exit, 0) << list.err;
  EXPECT_EQ(list.out, "{\n  \"current\": \"\",\n  \"instances\": []\n}\n");
  EXPECT_EQ(list.err, "");

  RunResult current = Config({"current"});
  EXPECT_EQ(current.exit, 1);
  EXPECT_EQ(EnvelopeMessage(current.err), kNoCurrent);
  EXPECT_TRUE(test::SnapshotDir(dir()).empty());  // reading creates nothing
}

TEST_F(ConfigE2E, ListsInstancesInNameOrderAndMarksTheCurrentOne) {
  // The four valid instances are written in reverse name order, so the sorted list cannot come
  // from the order of creation.
  test::WriteInstance(sandbox_, "localhost-8080", "sk-1", "http://localhost:8080");
  test::WriteInstance(sandbox_, "dev", "sk-2", "https://dev.example");
  test::WriteInstance(sandbox_, "a-b", "sk-3", "https://a-b.example");
  test::WriteInstance(sandbox_, "a", "sk-4", "https://a.example/?x=<1>&y");
  // Truncated JSON with a .json suffix still counts as an instance and is listed with an empty
  // base_url. The next three entries must be left out: another suffix, an upper-case suffix and a
  // directory.
  test::WriteConfigFile(sandbox_, "broken.json", "{\"base_url\": ");
  test::WriteConfigFile(sandbox_, "notes.txt", "not an instance");
  test::WriteConfigFile(sandbox_, "X.JSON", "{}");
  // mkdir creates only the last path component, so this must come after the writes that set up the
  // configuration directory.
  ASSERT_EQ(::mkdir((dir() + "/sub.json").c_str(), 0700), 0);
  test::WriteRoot(sandbox_, "dev");

  RunResult result = Config({"list"});
  ASSERT_EQ(result.exit, 0) << result.err;
  // "a" before "a-b" (names, not file names, are sorted); no API key anywhere.
  EXPECT_EQ(result.out,
            "{\n"
            "  \"current\": \"dev\",\n"
            "  \"instances\": [\n"
            "    {\n"
            "      \"name\": \"a\",\n"
            "      \"base_url\": \"https://a.example/?x=\\u003c1\\u003e\\u0026y\",\n"
            "      \"current\": false\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"a-b\",\n"
            "      \"base_url\": \"https://a-b.example\",\n"
            "      \"current\": false\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"broken\",\n"
            "      \"base_url\": \"\",\n"
            "      \"current\": false\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"dev\",\n"
            "      \"base_url\": \"https://dev.example\",\n"
            "      \"current\": true\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"localhost-8080\",\n"
            "      \"base_url\": \"http://localhost:8080\",\n"
            "      \"current\": false\n"
            "    }\n"
            "  ]\n"
            "}\n");
  // Every key written above begins with "sk-", so one search covers all four.
  EXPECT_EQ(result.out.find("sk-"), std::string::npos);

  // A malformed current file is still listed and marked.
  test::WriteRoot(sandbox_, "broken");
  RunResult broken = Config({"list"});
  EXPECT_NE(broken.out.find("\"name\": \"broken\",\n      \"base_url\": \"\",\n      "
                            "\"current\": true\n"),
            std::string::npos)
      << broken.out;
}

// The root file names "gone", for which no instance file was written. Both commands must report
// that name as it stands instead of failing.
TEST_F(ConfigE2E, CurrentInstanceWhoseFileWasRemoved) {
  test::WriteInstance(sandbox_, "dev", "sk", "https://dev.example");
  test::WriteRoot(sandbox_, "gone");

  RunResult list = Config({"list"});
  ASSERT_EQ(list.exit, 0) << list.err;
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(list.out.rfind("{\n  \"current\": \"gone\",\n", 0), 0u) << list.out;
  // The top-level "current" is a string, so "true" could come only from an entry's flag; dev must
  // not be marked in place of the missing instance.
  EXPECT_EQ(list.out.find("true"), std::string::npos);

  RunResult current = Config({"current"});
  EXPECT_EQ(current.exit, 0) << current.err;
  EXPECT_EQ(current.out, "{\n  \"instance\": \"gone\",\n  \"base_url\": \"\"\n}\n");
}

// Each command is a separate process, so what current and list print after use must have been read
// back from the saved files.
TEST_F(ConfigE2E, UseSwitchesTheCurrentInstance) {
  test::WriteInstance(sandbox_, "dev", "sk-dev", "https://dev.example");
  test::WriteInstance(sandbox_, "a<b&c", "sk-odd", "https://odd.example/?q=<&>");
  const std::string dev_document =
      "{\n  \"instance\": \"dev\",\n  \"base_url\": \"https://dev.example\",\n"
      "  \"status\": \"current\"\n}\n";
  for (int run = 0; run < 2; ++run) {  // the same document each time
    RunResult result = Config({"use", "dev"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(result.out, dev_document);
    // Checked inside the loop: choosing dev when it is already current must leave the same root
    // file text as the first switch.
    EXPECT_EQ(Read("config.json"), test::RootFileText("dev"));
  }
  RunResult current = Config({"current"});
  EXPECT_EQ(current.out,
            "{\n  \"instance\": \"dev\",\n  \"base_url\": \"https://dev.example\"\n}\n");

  // Formatted documents keep <, > and & as they are, unlike the list.
  RunResult odd = Config({"use", "a<b&c"});
  ASSERT_EQ(odd.exit, 0) << odd.err;
  EXPECT_EQ(odd.out,
            "{\n  \"instance\": \"a<b&c\",\n  \"base_url\": \"https://odd.example/?q=<&>\",\n"
            "  \"status\": \"current\"\n}\n");
  EXPECT_EQ(Config({"current"}).out,
            "{\n  \"instance\": \"a<b&c\",\n  \"base_url\": \"https://odd.example/?q=<&>\"\n}\n");
  EXPECT_NE(Config({"list"}).out.find("\"current\": \"a\\u003cb\\u0026c\""), std::string::npos);
}

TEST_F(ConfigE2E, UseOfAnUnusableInstanceChangesNothing) {
  test::WriteInstance(sandbox_, "dev", "sk-dev", "https://dev.example");
  test::WriteConfigFile(sandbox_, "broken.json", "not json");
  // This is valid JSON, but api_key is a number. use must treat it like a missing instance, with
  // the same message.
  test::WriteConfigFile(sandbox_, "typed.json", "{\"api_key\": 5, \"base_url\": \"https://t\"}");
  test::WriteRoot(sandbox_, "dev");
  // Taken after all the setup and compared once at the end, so it covers every failing run in both
  // loops.
  const auto before = test::SnapshotDir(dir());
  // Names are taken as typed: hosts and URLs that login would normalise to dev are not dev.
  for (const std::string& name : {std::string("ghost"), std::string("broken"), std::string("typed"),
                                  std::string("Dev"), "dev." + std::string(build::kHomeDomain),
                                  std::string("https://dev"), std::string("../dev")}) {
    RunResult result = Config({"use", name});
    EXPECT_EQ(result.exit, 1) << name;
    EXPECT_EQ(result.out, "");
    // All seven names get the same message, with the name repeated exactly as typed, both in
    // quotes and in the suggested login command.
    EXPECT_EQ(EnvelopeMessage(result.err),
              "instance \"" + name + "\" not found: run `corvane auth login " + name + "`");
  }
  // Pairs of arguments and expected message. use counts its arguments, while list and current take
  // an extra word for an unknown command. Config still appends its flags, so "received 0" also
  // shows that flag values are not counted as arguments.
  const std::pair<std::vector<std::string>, std::string> counts[] = {
      {{"use"}, "accepts 1 arg(s), received 0"},
      {{"use", "dev", "prod"}, "accepts 1 arg(s), received 2"},
      {{"list", "dev"}, "unknown command \"dev\" for \"corvane config list\""},
      {{"current", "dev"}, "unknown command \"dev\" for \"corvane config current\""},
  };
  for (const auto& [args, message] : counts) {
    RunResult result = Config(args);
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(EnvelopeMessage(result.err), message);
  }
  EXPECT_EQ(test::SnapshotDir(dir()), before);
}

TEST_F(ConfigE2E, AfterLoggingOutTheCurrentInstance) {
  test::WriteInstance(sandbox_, "dev", "sk-dev", "https://dev.example");
  test::WriteInstance(sandbox_, "prod", "sk-prod", "https://prod.example");
  test::WriteRoot(sandbox_, "dev");
  // Called directly because Config would put "config" in front. No instance is named, so logout
  // acts on the current one, dev.
  ASSERT_EQ(RunCorvane(sandbox_, {"auth", "logout"}).exit, 0);

  RunResult current = Config({"current"});
  EXPECT_EQ(current.exit, 1);
  EXPECT_EQ(EnvelopeMessage(current.err), kNoCurrent);

  RunResult list = Config({"list"});
  ASSERT_EQ(list.exit, 0) << list.err;
  // dev has left the list and prod stays unmarked: logging out clears the current instance and
  // does not promote another.
  EXPECT_EQ(list.out,
            "{\n  \"current\": \"\",\n  \"instances\": [\n    {\n      \"name\": \"prod\",\n"
            "      \"base_url\": \"https://prod.example\",\n      \"current\": false\n    }\n"
            "  ]\n}\n");
}

// Runs without Config's extra flags, so the group name is the only argument.
TEST_F(ConfigE2E, GroupAloneShowsItsHelp) {
  RunResult result = RunCorvane(sandbox_, {"config"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.out.rfind("Manage saved instances\n\nUsage:\n  corvane config [command]\n", 0),
            0u)
      << result.out;
  // Each entry includes its column padding and newline, so the layout of the line is checked, but
  // the order of the lines is not.
  for (const char* line :
       {"  current     Print the current instance\n", "  list        List saved instances\n",
        "  use         Set the current instance (no API key needed)\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace corvane
