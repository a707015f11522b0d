// Exhausted memory on the real binary is an error: endless inputs, a reply whose pretty copy
// does not fit, and a piped key that is no key all end in the envelope with exit 1 (or the
// reply's own code), never in an abort. A reply larger than the memory limit still goes whole
// into a file or the null device, written while it arrives.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "data_fixture.h"
#include "output/output.h"
#include "output/print_memory.h"
#include "support/process_limits.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::RecordedRequest;
using test::Reply;
using test::RunResult;

// Far above what a command needs (about 50 MiB with the HTTP library loaded), far below what
// an endless input or a twice-copied large reply would take.
constexpr size_t kAddressSpace = size_t{128} << 20;
constexpr size_t kLargeAddressSpace = size_t{256} << 20;

class MemoryE2E : public DataE2E {
 protected:
  void SetUp() override {
    if (test::kNoAddressSpaceLimit != nullptr) {
      GTEST_SKIP() << test::kNoAddressSpaceLimit;
    }
  }

  RunResult RunLimited(std::vector<std::string> args, const std::string& stdin_file = "",
                       size_t address_space = kAddressSpace) const {
    test::RunOptions options;
    options.args = std::move(args);
    options.env = sandbox_.Env(ServiceEnv());
    options.stdin_file = stdin_file;
    options.address_space_limit = address_space;
    return test::RunProgram(CORVANE_BIN, options);
  }
};

TEST_F(MemoryE2E, EndlessInputsAreReadErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string stdin_file;
    std::string message;
  };
  const Case cases[] = {
      {{"cases", "create", "--file", "/dev/zero"}, "", "read /dev/zero: cannot allocate memory"},
      {{"cases", "create"}, "/dev/zero", "read /dev/stdin: cannot allocate memory"},
      {{"notes", "update", "n_1", "--file", "-"},
       "/dev/zero",
       "read /dev/stdin: cannot allocate memory"},
      {{"files", "upload", "/dev/zero"}, "", "read /dev/zero: cannot allocate memory"},
  };
  for (const Case& c : cases) {
    RunResult result = RunLimited(c.args, c.stdin_file);
    EXPECT_EQ(result.exit, 1) << c.args[0] << " " << c.args[1] << ": " << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result), c.message);
  }
  EXPECT_TRUE(Targets().empty());
}

TEST_F(MemoryE2E, AReplyWhosePrettyCopyDoesNotFitIsAnError) {
  // 96 MiB fit once (the reply) in 256 MiB, not three times (the reply and its pretty copy).
  const std::string big = R"({"data":")" + std::string(size_t{96} << 20, 'a') + R"("})";
  server_.On("GET", Api("/spaces/s_1"),
             [&big](const RecordedRequest&) { return Reply::Json(200, big); });
  server_.On("GET", Api("/spaces/s_2"),
             [&big](const RecordedRequest&) { return Reply::Json(404, big); });
  const std::string too_big =
      "not enough memory to pretty-print a document of " + std::to_string(big.size()) + " bytes";

  RunResult reply = RunLimited({"spaces", "get", "s_1"}, "", kLargeAddressSpace);
  EXPECT_EQ(reply.exit, 1) << reply.err.substr(0, 200);
  EXPECT_EQ(reply.out, "");
  EXPECT_EQ(EnvelopeMessage(reply), too_big);

  // An error body too large to print still gets the envelope, and the exit code of its status.
  RunResult error = RunLimited({"spaces", "get", "s_2"}, "", kLargeAddressSpace);
  EXPECT_EQ(error.exit, 4) << error.err.substr(0, 200);
  EXPECT_EQ(error.out, "");
  EXPECT_EQ(EnvelopeMessage(error), "request failed (HTTP 404): " + too_big);
  EXPECT_NE(error.err.find("\"status\": 404"), std::string::npos) << error.err.substr(0, 200);
}

TEST_F(MemoryE2E, AReplyLargerThanTheMemoryLimitGoesIntoAFileOrTheNullDevice) {
  // 150 MB of compact records cannot be held even once in 128 MiB: written while it arrives,
  // it passes through a few megabytes.
  std::string list = R"({"data":[)";
  const std::string record = R"({"id":"spc_0123456789","name":"Space \"x\"","n":[1,2.5,null]})";
  list.reserve((size_t{150} << 20) + record.size());
  while (list.size() < (size_t{150} << 20)) {
    list += record;
    list += ',';
  }
  list.back() = ']';
  list += '}';
  server_.On("GET", Api("/spaces/s_1"),
             [&list](const RecordedRequest&) { return Reply::Json(200, list); });

  test::TempDir tmp;
  const std::string path = tmp.Path("spaces.json");
  for (const std::string& target : {path, std::string("/dev/null")}) {
    test::RunOptions options;
    options.args = {"-c", "exec \"$0\" spaces get s_1 >\"$OUT\"", CORVANE_BIN};
    options.env = sandbox_.Env(ServiceEnv());
    options.env["OUT"] = target;
    options.address_space_limit = kAddressSpace;
    RunResult result = test::RunProgram("/bin/sh", options);
    EXPECT_EQ(result.exit, 0) << target << ": " << result.err.substr(0, 200);
  }
  StringWriter pretty;
  ASSERT_TRUE(output::JSON(pretty, list));
  std::ifstream in(path, std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(printed == pretty.text())
      << printed.size() << " bytes printed, " << pretty.text().size() << " expected";
}

TEST_F(MemoryE2E, AReplyHeldWholeHasACap) {
  // Under 256 MiB of address space the cap is half of it: 128 MiB (1 GiB on a large machine).
  constexpr uint64_t kCap = uint64_t{128} << 20;
  Reply endless = Reply::Json(200, R"({"data":")");
  endless.filler = uint64_t{64} << 30;  // as good as endless
  // A few hundred kilobytes of gzip that inflate to 200 MiB of records are enough past the cap.
  std::string records = R"({"data":[)";
  while (records.size() < (size_t{200} << 20)) {
    records += R"({"id":"spc_0123456789","name":"Space \"x\"","n":[1,2.5,null]},)";
  }
  records.back() = ']';
  records += '}';
  Reply bomb = Reply::Json(200, records);
  bomb.gzip = true;
  server_.On("GET", Api("/spaces/endless"), [&](const RecordedRequest&) { return endless; });
  server_.On("GET", Api("/spaces/bomb"), [&](const RecordedRequest&) { return bomb; });
  server_.On("POST", Api("/cases"), [&](const RecordedRequest&) { return endless; });
  const std::string printed_whole = output::ReplyTooLargeToHold(kCap).message();
  const std::string collected = "the reply is larger than 128 MiB, the most that is held in memory";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"spaces", "get", "endless"}, printed_whole},
      {{"spaces", "get", "bomb"}, printed_whole},
      {{"cases", "create", "--data", "{}"}, collected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    RunResult result = RunLimited(c.args, "", kLargeAddressSpace);
    EXPECT_EQ(result.exit, 1) << result.err.substr(0, 300);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(EnvelopeMessage(result), c.message);
  }
  EXPECT_NE(printed_whole.find("redirect standard output to a file with >"), std::string::npos);

  // Into a file the same reply is written while it arrives, past the cap.
  test::TempDir tmp;
  test::RunOptions options;
  options.args = {"-c", "exec \"$0\" spaces get bomb >\"$OUT\"", CORVANE_BIN};
  options.env = sandbox_.Env(ServiceEnv());
  options.env["OUT"] = tmp.Path("bomb.json");
  options.address_space_limit = kLargeAddressSpace;
  RunResult result = test::RunProgram("/bin/sh", options);
  EXPECT_EQ(result.exit, 0) << result.err.substr(0, 300);
  EXPECT_GT(std::filesystem::file_size(tmp.Path("bomb.json")), kCap);
}

// Not under a memory limit: the bound on a piped key holds in every build.
TEST_F(DataE2E, APipedKeyIsBoundedTo64KiB) {
  server_.On("GET", Api("/users/me"),
             [](const RecordedRequest&) { return Reply::Json(200, R"({"id":"u_1"})"); });
  const std::string instance = "127.0.0.1:" + std::to_string(server_.port());
  const std::string key = "sk-bounded-key";
  const std::string refused = "API key on standard input is over 64 KiB: pipe only the key";
  struct Case {
    std::string input;
    std::string message;  // empty: logged in
  };
  const Case cases[] = {
      {key + std::string(65536 - key.size(), '\n'), ""},
      {key + std::string(65537 - key.size(), '\n'), refused},
      {std::string(65537, 'k'), refused},
      {[] {  // what `yes | corvane auth login` pipes
         std::string yes;
         for (int i = 0; i < (1 << 20); ++i) yes += "y\n";
         return yes;
       }(),
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    const size_t before = server_.requests().size();
    RunResult result =
        test::RunCorvane(CORVANE_BIN, sandbox_, {"auth", "login", instance}, {}, c.input);
    if (c.message.empty()) {
      EXPECT_EQ(result.exit, 0) << result.err;
      EXPECT_EQ(server_.last().Header("Authorization"), "Bearer " + key);
    } else {
      EXPECT_EQ(result.exit, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(EnvelopeMessage(result), c.message);
      EXPECT_EQ(server_.requests().size(), before) << "the key was sent";
    }
  }
}

}  // namespace
}  // namespace corvane
