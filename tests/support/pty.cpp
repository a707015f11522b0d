// PtyProcess: a child on a pseudo-terminal, driven through the master side.
#include "support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "support/spawn.h"

namespace corvane::test {

namespace {

// Appends everything `fd` holds right now to `out`.
void drainAvailable(int fd, std::string& out) {
  char buffer[4096];
  // The loop ends when read returns 0 or an error, so `fd` must be non-blocking: with nothing
  // buffered, read then fails with EAGAIN instead of stalling the test.
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
}

}  // namespace

PtyProcess::PtyProcess(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, StdoutTo stdout_to) {
  // All strings and pointer arrays are built before the fork, so the child makes only system calls
  // between fork and exec.
  std::vector<std::string> argv_texts = {path};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = env;
  std::vector<char*> argv = CStrings(argv_texts);
  std::vector<char*> envp = CStrings(env_texts);

  int slave = -1;
  int out_pipe[2] = {-1, -1};
  if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0 ||
      (stdout_to == StdoutTo::kPipe && ::pipe(out_pipe) != 0)) {
    ADD_FAILURE() << "cannot set up a pseudo-terminal: " << std::strerror(errno);
    // With no child to wait for, marking it reaped makes Wait return this status at once and keeps
    // Signal and the destructor from calling kill.
    reaped_ = true;
    status_ = {true, 127, 0};
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(master_);
    ::login_tty(slave);  // new session, controlling terminal, stdin/stdout/stderr
    // login_tty has put all three standard streams on the terminal; only stdout is then moved to
    // the pipe.
    if (out_pipe[1] >= 0) {
      ::dup2(out_pipe[1], STDOUT_FILENO);
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  // The parent's copy of the write end has to go, or the read in Wait would never see end of file.
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  // Stays -1 under kTerminal, which the other methods take to mean that there is no pipe.
  stdout_pipe_ = out_pipe[0];
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (stdout_pipe_ >= 0)
    ::fcntl(stdout_pipe_, F_SETFL, ::fcntl(stdout_pipe_, F_GETFL) | O_NONBLOCK);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork failed";
    reaped_ = true;
    status_ = {true, 127, 0};
  }
}

PtyProcess::~PtyProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled or waited for
  // again.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (stdout_pipe_ >= 0) ::close(stdout_pipe_);
}

void PtyProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      // The master is non-blocking, so a full terminal queue shows up as EAGAIN; the same bytes
      // are tried again after a short sleep.
      if (errno == EINTR || errno == EAGAIN) {
        Pause();
        continue;
      }
      ADD_FAILURE() << "writing to the terminal failed: " << std::strerror(errno);
      return;
    }
    // A write may take only part of the text: if 4 of 10 bytes go out, the next round sends the
    // remaining 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Waits up to `timeout_ms` for the first sign of activity, then takes whatever is there. Timeouts
// and interrupted polls return quietly, because the callers loop against their own deadline.
void PtyProcess::Drain(int timeout_ms) {
  pollfd fds[2] = {{master_, POLLIN, 0}, {stdout_pipe_, POLLIN, 0}};
  if (::poll(fds, stdout_pipe_ >= 0 ? 2 : 1, timeout_ms) <= 0) return;
  // Any event counts, not just POLLIN, so data left behind at a hangup is read too.
  if (fds[0].revents != 0) drainAvailable(master_, output_);
  if (stdout_pipe_ >= 0 && fds[1].revents != 0) drainAvailable(stdout_pipe_, stdout_);
}

bool PtyProcess::ReadUntil(std::string_view pattern, std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  // The search covers all output since the start, so a pattern shown before this call matches at
  // once.
  while (output_.find(pattern) == std::string::npos) {
    // Checked after the search, so text that arrived in the last Drain still counts even if the
    // deadline has passed.
    if (std::chrono::steady_clock::now() > deadline) return false;
    Drain(20);
  }
  return true;
}

void PtyProcess::Signal(int signal) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
}

termios PtyProcess::Attributes() const {
  termios attributes{};
  // On a pty master the attributes are those of the terminal the program sees.
  if (::tcgetattr(master_, &attributes) != 0) {
    ADD_FAILURE() << "tcgetattr on the terminal failed: " << std::strerror(errno);
  }
  return attributes;
}

ExitStatus PtyProcess::Wait(std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  // A second call skips the loop and returns the stored status.
  while (!reaped_) {
    int status = 0;
    // WNOHANG keeps this from blocking, so the loop can go on reading; a child stuck on a full
    // terminal or pipe would never exit.
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // An exit with 3 gives {true, 3, 0}; death by SIGKILL gives {false, -1, 9}.
      status_ = WIFEXITED(status) ? ExitStatus{true, WEXITSTATUS(status), 0}
                                  : ExitStatus{false, -1, WTERMSIG(status)};
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end; killing it";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      status_ = {false, -1, SIGKILL};
      break;
    }
    Drain(20);
  }
  // Collect what is still buffered: the terminal reports its end (or nothing more) and the
  // pipe reaches end of file once the program and its children closed it.
  drainAvailable(master_, output_);
  if (stdout_pipe_ >= 0) {
    // Until end of file; a descendant that kept the pipe open only costs the wait.
    pollfd fd = {stdout_pipe_, POLLIN, 0};
    char buffer[4096];
    // Each round allows one second of silence, so the wait restarts whenever more data comes.
    while (::poll(&fd, 1, 1000) > 0) {
      ssize_t n = ::read(stdout_pipe_, buffer, sizeof buffer);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
      if (n > 0) stdout_.append(buffer, static_cast<size_t>(n));
    }
  }
  return status_;
}

void PtyProcess::Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace corvane::test
