// The corvane-emulator executable: its ready line, signals, options and the state file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "emulator_fixture.h"

extern char** environ;

namespace corvane::emulator::testing {
namespace {

// A run of the emulator executable with its standard output and error on pipes.
class Process {
 public:
  explicit Process(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv_strings = {CORVANE_EMULATOR_BIN};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_strings.size() + 1);
    for (std::string& arg : argv_strings) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, CORVANE_EMULATOR_BIN, &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << CORVANE_EMULATOR_BIN;
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The first line of standard output; empty when the process ends (or a minute passes, so that
  // a broken emulator fails the test instead of hanging it) before writing one.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    pollfd wait{out_, POLLIN, 0};
    while (::poll(&wait, 1, 60000) == 1 && ::read(out_, &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }

  // Sends `signal` (if any) and waits for the exit code; -1 for an end by a signal.
  int Finish(int signal = 0) {
    if (signal != 0) {
      ::kill(pid_, signal);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Stdout() { return ReadAll(out_); }
  std::string Stderr() { return ReadAll(err_); }

 private:
  static std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, got);
    }
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A started emulator process and what its ready line said.
struct Running {
  std::unique_ptr<Process> process;
  std::string base_url;
  std::string api_key;
  int port = 0;

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_bearer_token_auth(api_key);
    return client;
  }
};

Running StartProcess(const std::vector<std::string>& args) {
  Running running;
  running.process = std::make_unique<Process>(args);
  std::string line = running.process->ReadLine();
  Json ready = Json::parse(line, nullptr, false);
  if (!ready.is_object() || !ready["base_url"].is_string() || !ready["api_key"].is_string()) {
    ADD_FAILURE() << "no ready line, got \"" << line << "\"; stderr: " << running.process->Stderr();
    return running;
  }
  running.base_url = ready["base_url"];
  running.api_key = ready["api_key"];
  std::smatch match;
  if (std::regex_match(running.base_url, match, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) {
    running.port = std::stoi(match[1]);
  } else {
    ADD_FAILURE() << "unexpected base URL " << running.base_url;
  }
  return running;
}

struct Finished {
  int code;
  std::string out;
  std::string err;
};

Finished RunToEnd(const std::vector<std::string>& args) {
  Process process(args);
  std::string out = process.Stdout();
  std::string err = process.Stderr();
  return {process.Finish(), out, err};
}

TEST(ProcessTest, PrintsReadyLineAndEndsCleanlyOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Running running = StartProcess({});
    ASSERT_GT(running.port, 0);
    EXPECT_GE(running.api_key.size(), 32u) << "a generated key must be long enough to guess";
    auto me = running.Client().Get(Api("/users/me"));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(running.process->Finish(signal), 0);
  }
}

TEST(ProcessTest, GivenKeyAndPort) {
  Running first = StartProcess({"--api-key", "my-key"});
  ASSERT_GT(first.port, 0);
  EXPECT_EQ(first.api_key, "my-key");
  // The same port again cannot be had while the first emulator holds it.
  Finished second = RunToEnd({"--port", std::to_string(first.port)});
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
  EXPECT_EQ(first.process->Finish(SIGTERM), 0);
}

TEST(ProcessTest, StateIsKeptAcrossRuns) {
  TempDir dir;
  std::string state = (dir.path() / "state.json").string();
  std::string case_id;
  std::string file_id;
  std::string first_key;
  {
    Running first = StartProcess({"--state", state});
    ASSERT_GT(first.port, 0);
    first_key = first.api_key;
    httplib::Client client = first.Client();
    auto space = client.Post(Api("/spaces"), R"({"name":"Kept"})", "application/json");
    ASSERT_TRUE(space && space->status == 201);
    Json body = {{"space_id", BodyOf(space)["id"]}, {"title", "survives"}};
    auto created = client.Post(Api("/cases"), body.dump(), "application/json");
    ASSERT_TRUE(created && created->status == 201);
    case_id = BodyOf(created)["id"];
    auto uploaded = client.Post(
        Api("/files"),
        httplib::MultipartFormDataItems{{"file", "kept bytes", "kept.txt", "text/plain"}});
    ASSERT_TRUE(uploaded && uploaded->status == 201) << (uploaded ? uploaded->body : "");
    file_id = BodyOf(uploaded)["id"];
    EXPECT_EQ(first.process->Finish(SIGTERM), 0);
  }
  struct stat info {};
  ASSERT_EQ(::stat(state.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"state.json", "state.json.files"}))
      << "no temporary file may stay behind";

  Running second = StartProcess({"--state", state});
  ASSERT_GT(second.port, 0);
  httplib::Client client = second.Client();
  auto kept = client.Get(Api("/cases/" + case_id));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->status, 200);
  EXPECT_EQ(BodyOf(kept)["title"], "survives");
  // The key of the first run still works.
  httplib::Client old_key("127.0.0.1", second.port);
  old_key.set_bearer_token_auth(first_key);
  auto me = old_key.Get(Api("/users/me"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  // So does the file, under a new URL.
  std::string url = BodyOf(client.Get(Api("/files/" + file_id)))["download_url"];
  auto bytes = httplib::Client("127.0.0.1", second.port).Get(url.substr(second.base_url.size()));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->body, "kept bytes");
  EXPECT_EQ(second.process->Finish(SIGTERM), 0);
}

TEST(ProcessTest, BrokenStateIsNotOverwritten) {
  TempDir dir;
  std::string state = (dir.path() / "state.json").string();
  for (
      const char* content :
      {"not json", R"({"format":"other"})",
       R"({"format":"corvane-emulator-state","version":1,"owner_id":"usr_1","records":{"cases":[{"id":7}]}})"}) {
    SCOPED_TRACE(content);
    std::ofstream(state) << content;
    Finished run = RunToEnd({"--state", state});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(state), std::string::npos) << run.err;
    std::stringstream kept;
    kept << std::ifstream(state).rdbuf();
    EXPECT_EQ(kept.str(), content);
  }
}

TEST(ProcessTest, HelpAndBadOptions) {
  Finished help = RunToEnd({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: corvane-emulator", 0), 0u);
  const std::vector<std::string> bad[] = {
      {"--bogus"},           {"--port", "abc"},          {"--port", "70000"},   {"--port"},
      {"--seed", "files=3"}, {"--seed", "cases"},        {"--max-upload", "0"}, {"extra"},
      {"--max-limit", "0"},  {"--api-key", "has space"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    Finished run = RunToEnd(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("corvane-emulator: ", 0), 0u) << run.err;
  }
}

TEST(ProcessTest, SeedsManyRecords) {
  Running running =
      StartProcess({"--seed", "cases=20000", "--seed-text-bytes", "100", "--max-limit=1000"});
  ASSERT_GT(running.port, 0);
  auto page = running.Client().Get(Api("/cases?limit=1000"));
  ASSERT_TRUE(page);
  Json body = BodyOf(page);
  EXPECT_EQ(body["data"].size(), 1000u);
  EXPECT_EQ(body["has_more"], true);
  EXPECT_EQ(body["data"][0]["description"].get<std::string>().size(), 100u);
  EXPECT_EQ(running.process->Finish(SIGTERM), 0);
}

}  // namespace
}  // namespace corvane::emulator::testing
