// `files download --out`: the target changes only when a whole body has arrived. Links lead to
// the file they name; a stall or a signal leaves the old file and no temporary file behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "files_fixture.h"
#include "support/gate.h"
#include "support/process_limits.h"

namespace corvane {
namespace {

using std::chrono::milliseconds;
using test::Reply;
using test::RunResult;

// A body whose first 64 KiB arrive at once and whose rest waits for `gate`.
Reply HeldBody(const std::shared_ptr<test::Gate>& gate) {
  Reply reply = Reply::Plain(200);
  reply.filler = 256 << 10;
  reply.chunk_size = 64 << 10;
  reply.before_chunk = [gate](uint64_t offset) {
    if (offset > 0) gate->Wait();
  };
  return reply;
}

class DownloadReplaceE2E : public FilesE2E {
 protected:
  void TearDown() override { gate_->Open(); }

  // Whether `dir_` holds the temporary file of a download (a hidden ".<name>.tmp-" file) with
  // bytes in it.
  bool TemporaryFileFilling() const {
    for (const std::string& name : test::NamesIn(dir_.path())) {
      std::error_code error;
      if (name.find(".tmp-") != std::string::npos &&
          std::filesystem::file_size(dir_.Path(name), error) > 0 && !error) {
        return true;
      }
    }
    return false;
  }

  // Starts corvane in the background with `args` and `extra_env`; standard output and error go
  // to files outside `dir_`. Returns the process id, or -1 (the test has failed).
  pid_t Start(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extra_env) {
    std::vector<std::string> argv_text = {CORVANE_BIN};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> env_map = sandbox_.Env(ServiceEnv());
    for (const auto& [name, value] : extra_env) env_map[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_map) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logs_.Path("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, logs_.Path("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts as a shell would start it in the foreground: every signal acts.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigset_t empty;
    sigemptyset(&defaults);
    sigemptyset(&empty);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, CORVANE_BIN, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(spawned, 0) << "cannot start " << CORVANE_BIN;
    return spawned == 0 ? pid : -1;
  }

  // Waits for `pid` to end (killing it after a minute) and returns its wait status.
  static int Reap(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(milliseconds(50));
    }
    ADD_FAILURE() << "the download did not end";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
  }

  std::shared_ptr<test::Gate> gate_ = std::make_shared<test::Gate>();
  test::TempDir logs_;
};

TEST_F(DownloadReplaceE2E, ALinkedTargetReplacesTheFileItNamesAndStaysALink) {
  ServeFile(Reply::Plain(200, kBlob));
  std::filesystem::create_directory(dir_.Path("real"));
  const std::string real = dir_.Path("real/report.pdf");
  test::WriteTestFile(real, "old report");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink("real/report.pdf", dir_.Path("report.pdf"));

  RunResult result =
      Run({"files", "download", "F1", "--out", "report.pdf"}, std::nullopt, dir_.path());
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\n  \"id\": \"F1\",\n  \"path\": \"report.pdf\",\n  \"status\": \"downloaded\"\n}\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path("report.pdf")));
  EXPECT_EQ(ReadBack(real), kBlob);
  EXPECT_EQ(test::FileMode(real), 0640U);
  EXPECT_EQ(test::NamesIn(dir_.Path("real")), std::vector<std::string>{"report.pdf"});
}

TEST_F(DownloadReplaceE2E, AStalledDownloadLeavesTheOldFile) {
  ServeFile(HeldBody(gate_));
  const std::string out = dir_.Path("out.bin");
  test::WriteTestFile(out, "previous content");
  RunResult result =
      RunWithEnv({"files", "download", "F1", "--out", out}, {{"CORVANE_TIMEOUT", "1s"}});
  gate_->Open();
  EXPECT_EQ(result.exit, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(EnvelopeMessage(result), "nothing was written to " + Quote(out) + ": Get \"" +
                                         server_.url() + "/blob/F1?sig=a%2Fb\": no data for 1s");
  EXPECT_EQ(ReadBack(out), "previous content");
  EXPECT_EQ(test::NamesIn(dir_.path()), std::vector<std::string>{"out.bin"});
}

TEST_F(DownloadReplaceE2E, SignalsRemoveTheTemporaryFileAndEndTheProcessAsUsual) {
  ServeFile(HeldBody(gate_));
  const std::string out = dir_.Path("out.bin");
  test::WriteTestFile(out, "previous content");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // No limit: only the signal ends the download.
    pid_t pid = Start({"files", "download", "F1", "--out", out}, {{"CORVANE_TIMEOUT", "0"}});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 600 && !TemporaryFileFilling(); ++i) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_TRUE(TemporaryFileFilling()) << "the download never started";
    ::kill(pid, signal);
    int status = Reap(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadBack(out), "previous content") << signal;
    EXPECT_EQ(test::NamesIn(dir_.path()), std::vector<std::string>{"out.bin"}) << signal;
    EXPECT_EQ(ReadBack(logs_.Path("out")), "") << signal;
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A name the file system accepts can be downloaded to, whatever its length: the temporary
// name beside it is cut to fit. One byte more fails before the file's bytes are fetched.
TEST_F(DownloadReplaceE2E, NamesUpToTheLongestTheSystemTakesCanBeDownloadedTo) {
  ServeFile(Reply::Plain(200, kBlob));
  std::string two_bytes;  // 127 "é" and one "x": 255 bytes whose cut must not split a character
  for (int i = 0; i < 127; ++i) two_bytes += "\xc3\xa9";
  const std::string names[] = {std::string(240, 'a'), std::string(254, 'b'), std::string(255, 'c'),
                               two_bytes + "x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    RunResult result = Run({"files", "download", "F1", "--out", name}, std::nullopt, dir_.path());
    EXPECT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(ReadBack(dir_.Path(name)), kBlob);
  }
  RunResult too_long =
      Run({"files", "download", "F1", "--out", std::string(256, 'd')}, std::nullopt, dir_.path());
  EXPECT_EQ(too_long.exit, 1);
  EXPECT_NE(too_long.err.find("file name too long"), std::string::npos) << too_long.err;
  EXPECT_EQ(test::NamesIn(dir_.path()).size(), std::size(names)) << "no temporary file is left";
  size_t fetched = 0;
  for (const test::RecordedRequest& request : server_.requests()) {
    fetched += request.path == "/blob/F1" ? 1 : 0;
  }
  EXPECT_EQ(fetched, std::size(names));
}

}  // namespace
}  // namespace corvane
