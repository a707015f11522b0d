// Child processes and sandboxed environments for end-to-end tests.
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>
#include "support/spawn.h"

namespace corvane::test {
namespace {

// Closes a descriptor once; -1 means already closed.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
  }
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    // Close-on-exec keeps the test's ends out of the child. A child holding the write end of its
    // own standard input would never see it end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return false;
    }
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Serves the child's three standard streams until both output pipes reach end of file.
void pump(int in, std::string_view input, int out, int err, RunResult& result) {
  size_t written = 0;
  // Empty input means immediate end of file for the child.
  if (in >= 0 && input.empty()) {
    closeFd(in);
  }
  char buffer[65536];
  while (out >= 0 || err >= 0) {
    // poll skips negative descriptors, so a stream that has been closed simply drops out.
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    // An error or hangup also leads to the write, whose failure then closes the descriptor.
    if (in >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::write(in, input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      }
      // A child that stops reading early (EPIPE) simply gets no more input.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        closeFd(in);
      }
    }
    for (int i = 1; i <= 2; ++i) {
      int& fd = i == 1 ? out : err;
      // A hangup can arrive without POLLIN; only the read that returns 0 closes the stream and
      // lets the loop end.
      if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 1 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        closeFd(fd);
      }
    }
  }
  // The child may have closed its outputs with input still unsent; closing here lets it see end of
  // file before the caller waits for it.
  closeFd(in);
}

// Follows the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 137.
int exitStatus(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  // Writing to a child that has exited must fail with EPIPE, not kill the test.
  static const bool kIgnoreSigpipe = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)kIgnoreSigpipe;

  // `exit` starts at -1, which is what the early returns below hand back.
  RunResult result;
  Pipe in, out, err;
  if (!out.Open() || !err.Open()) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (options.stdin_text) {
    if (!in.Open()) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return result;
    }
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  } else {
    const std::string& file = options.stdin_file.empty() ? "/dev/null" : options.stdin_file;
    in.read = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The run goes on with -1, for which Spawn opens /dev/null; the test has already been marked
    // as failed.
    if (in.read < 0) {
      ADD_FAILURE() << "open " << file << ": " << std::strerror(errno);
    }
  }

  SpawnOptions spawn{.program = program, .args = options.args};
  // An engaged but empty list gives the child an empty environment; left as nullopt, Spawn would
  // pass on the test's own.
  spawn.env.emplace();
  for (const auto& [name, value] : options.env) spawn.env->push_back(name + "=" + value);
  spawn.stdin_fd = in.read;
  spawn.stdout_fd = out.write;
  spawn.stderr_fd = err.write;
  spawn.cwd = options.cwd;
  // posix_spawn cannot set a resource limit in the child: a shell sets it, then becomes it.
  if (options.address_space_limit) {
    // The word after the script becomes $0 and the rest "$@", so program /bin/x with arguments a
    // and b runs as exec "/bin/x" "a" "b" without any quoting. ulimit -v counts in KiB, hence the
    // division: 1073741824 bytes become 1048576.
    spawn.args.insert(spawn.args.begin(),
                      {"-c",
                       "ulimit -v " + std::to_string(*options.address_space_limit / 1024) +
                           " && exec \"$0\" \"$@\"",
                       program});
    spawn.program = "/bin/sh";
  }
  pid_t pid = Spawn(spawn);
  // The child has its own copies now. If the test kept the write ends open, the output pipes would
  // never reach end of file and pump would not return.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (pid < 0) {
    closeFd(in.write);
    closeFd(out.read);
    closeFd(err.read);
    return result;
  }

  // Must come before the wait: a child blocked on a full output pipe cannot exit. Without
  // stdin_text, `in.write` is -1 and pump sends nothing.
  pump(in.write, options.stdin_text.value_or(""), out.read, err.read, result);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exit = exitStatus(status);
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

// Both paths are built from `dir_`, so it has to stay declared before them in the class.
Sandbox::Sandbox() : home_(dir_.Path("home")), config_home_(dir_.Path("xdg")) {
  std::error_code error;
  std::filesystem::create_directories(home_, error);
  std::filesystem::create_directories(config_home_, error);
  // Private whatever the creation mask: corvane refuses to write where others may write.
  for (const std::string& dir : {home_, config_home_}) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, error);
  }
  if (error) {
    ADD_FAILURE() << "cannot create " << config_home_ << ": " << error.message();
  }
}

std::map<std::string, std::string> Sandbox::Env(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env = {
      {"HOME", home_},
      {"XDG_CONFIG_HOME", config_home_},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
  };
  // Applied last, so an entry here replaces a default of the same name.
  for (const auto& [name, value] : extra) {
    env[name] = value;
  }
  return env;
}

RunResult RunCorvane(const std::string& corvane, const Sandbox& sandbox,
                     std::vector<std::string> args,
                     const std::map<std::string, std::string>& extra_env,
                     std::optional<std::string> stdin_text) {
  // `cwd` and `stdin_file` stay empty, so the child runs in the test's directory and, without a
  // text, reads /dev/null.
  RunOptions options;
  options.args = std::move(args);
  options.env = sandbox.Env(extra_env);
  options.stdin_text = std::move(stdin_text);
  return RunProgram(corvane, options);
}

}  // namespace corvane::test
