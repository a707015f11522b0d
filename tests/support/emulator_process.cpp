// EmulatorProcess: corvane-emulator started as a child process for one test.
#include "support/emulator_process.h"
#include "support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace corvane::test {

namespace {

// One line of `fd`, without its newline; empty when nothing comes within a minute.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  pollfd wait{fd, POLLIN, 0};
  // Reading byte by byte leaves what follows the newline in the pipe. The minute starts again for
  // each byte, and at a timeout or end of input the part read so far is returned.
  while (::poll(&wait, 1, 60000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

}  // namespace

EmulatorProcess::EmulatorProcess(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  out_ = out[0];
  err_ = err[0];
  // The parent's copies of the write ends are closed right after this; while they stayed open,
  // reads here would not meet end of input when the child ends.
  pid_ = Spawn({.program = program, .args = args, .stdout_fd = out[1], .stderr_fd = err[1]});
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ < 0) {
    return;
  }

  std::string line = ReadLine(out_);
  // With exceptions off, bad JSON gives a discarded value, which is not an object. A missing key
  // reads as null below and fails the string check.
  nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
  if (!ready.is_object() || !ready["base_url"].is_string() || !ready["api_key"].is_string()) {
    ADD_FAILURE() << "no ready line from " << program << ", got \"" << line << "\"";
    return;
  }
  base_url_ = ready["base_url"];
  api_key_ = ready["api_key"];
  size_t colon = base_url_.rfind(':');
  port_ = colon == std::string::npos ? 0 : std::atoi(base_url_.c_str() + colon + 1);
}

EmulatorProcess::~EmulatorProcess() {
  if (pid_ > 0) {
    Stop(SIGKILL);
  }
  if (out_ >= 0) {
    ::close(out_);
  }
  if (err_ >= 0) {
    ::close(err_);
  }
}

int EmulatorProcess::Stop(int signal) {
  if (pid_ <= 0) {
    return -1;
  }
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may belong to another process, so a second Stop returns -1 and the
  // destructor sends nothing.
  pid_ = -1;
  if (WIFSIGNALED(status)) {
    // As a shell reports it: SIGKILL, 9, gives 137.
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string EmulatorProcess::Stderr() {
  std::string text;
  char buffer[4096];
  pollfd wait{err_, POLLIN, 0};
  // While the emulator runs, take only what is there already.
  while (::poll(&wait, 1, pid_ > 0 ? 0 : 60000) == 1) {
    ssize_t got = ::read(err_, buffer, sizeof buffer);
    // A closed pipe also wakes poll; the read then returns 0, which ends the loop after a stop
    // without waiting out the minute.
    if (got <= 0) {
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace corvane::test
