// SIGINT and SIGTERM delivered through a pipe.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/system_error.h"

namespace corvane::platform {
namespace {

int pipe_read = -1;
int pipe_write = -1;

void OnSignal(int signal) {
  int saved = errno;
  char byte = static_cast<char>(signal);
  (void)!::write(pipe_write, &byte, 1);  // a full pipe already says a signal came
  errno = saved;
}

}  // namespace

Result<void> StopSignals::Install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail(SystemError("pipe", "", errno));
  }
  pipe_read = fds[0];
  pipe_write = fds[1];
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction before = {};
    // A signal the process was started ignoring (as in the background) stays ignored.
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
  return {};
}

int StopSignals::fd() { return pipe_read; }

void StopSignals::EndBy(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace corvane::platform
