// Child processes. Detached children are started through a short-lived intermediate child
// (double fork), so that they are adopted by init and never become our zombies; a close-on-exec
// pipe carries an exec failure back to the caller.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/quote.h"
#include "platform/descriptor.h"
#include "platform/env.h"
#include "platform/system_error.h"

namespace corvane::platform {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Runs in the grandchild after fork: only async-signal-safe calls until exec.
[[noreturn]] void execChild(const char* path, char* const argv[], int status_fd) {
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    if (null_fd > STDERR_FILENO) {
      ::close(null_fd);
    }
  }
  ::execv(path, argv);
  int err = errno;
  [[maybe_unused]] ssize_t ignored = ::write(status_fd, &err, sizeof err);
  ::_exit(127);
}

// The errno an exec failure sent down the status pipe, or 0 once the pipe closed on exec.
int readExecStatus(int fd) {
  int err = 0;
  ssize_t n;
  do {
    n = ::read(fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace

Result<std::string> LookPath(std::string_view program) {
  std::string name(program);
  if (name.find('/') != std::string::npos) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      return Fail(SystemError("stat", name, errno));
    }
    if (!isExecutableFile(name)) {
      return Fail(SystemError("exec", Quote(name), EACCES));
    }
    return name;
  }
  if (!name.empty()) {
    std::string path = Getenv("PATH");
    size_t start = 0;
    for (;;) {
      size_t end = path.find(':', start);
      std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
      std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
      if (isExecutableFile(candidate)) {
        return candidate;
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  return Fail("exec: " + Quote(name) + ": executable file not found in $PATH");
}

Result<void> StartDetached(std::string_view program, const std::vector<std::string>& args) {
  Result<std::string> path = LookPath(program);
  if (!path) {
    return Fail(path.error());
  }

  // Everything the children need is built before fork: they may not allocate.
  std::string arg0(program);
  std::vector<char*> argv;
  argv.push_back(arg0.data());
  std::vector<std::string> arg_copies = args;
  for (std::string& arg : arg_copies) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  int status[2];
  if (OpenPipe(status, PipeMode::kBlocking) != 0) {
    return Fail(SystemError("fork/exec", *path, errno));
  }
  pid_t middle = ::fork();
  if (middle < 0) {
    int err = errno;
    ::close(status[0]);
    ::close(status[1]);
    return Fail(SystemError("fork/exec", *path, err));
  }
  if (middle == 0) {
    ::close(status[0]);
    pid_t child = ::fork();
    if (child == 0) {
      execChild(path->c_str(), argv.data(), status[1]);
    }
    if (child < 0) {
      int err = errno;
      [[maybe_unused]] ssize_t ignored = ::write(status[1], &err, sizeof err);
    }
    ::_exit(0);
  }

  ::close(status[1]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int err = readExecStatus(status[0]);
  ::close(status[0]);
  if (err != 0) {
    return Fail(SystemError("fork/exec", *path, err));
  }
  return {};
}

std::string_view BrowserOpener() {
#if defined(__APPLE__)
  return "open";
#else
  return "xdg-open";
#endif
}

Result<void> OpenInBrowser(std::string_view address) {
  return StartDetached(BrowserOpener(), {std::string(address)});
}

}  // namespace corvane::platform
