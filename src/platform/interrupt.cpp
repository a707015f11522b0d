// InterruptGuard: signal handlers that only write the signal to a pipe (the one thing a handler
// can safely do), and a watcher thread that acts on it.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <system_error>

#include "platform/descriptor.h"
#include "platform/fd_writer.h"
#include "platform/system_error.h"

namespace corvane::platform {

namespace {

// Every signal that ends a process by default and that a person or the terminal sends: the
// interrupt and quit keys, a hang-up, and kill's default.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr unsigned char kStop = 0;  // no signal has number 0

// The write end of the active guard's pipe, or -1. Read by the handlers.
std::atomic<int> g_signal_fd{-1};
struct sigaction g_previous[std::size(kSignals)];  // handlers to put back

extern "C" void forwardSignal(int signal) {
  int saved_errno = errno;
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    auto byte = static_cast<unsigned char>(signal);
    // Non-blocking: when the pipe is full, a signal is already waiting to be acted on.
    [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void watch(int read_fd, const TerminalState& terminal) {
  unsigned char byte = kStop;
  ssize_t n;
  do {
    n = ::read(read_fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1 || byte == kStop) {
    return;
  }
  (void)terminal.Restore();
  (void)Stderr().Write("\n");
  std::_Exit(kInterruptedExitCode);
}

Result<void> subscribe() {
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      int err = errno;
      while (i-- > 0) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
      }
      return Fail(ErrnoText(err));
    }
  }
  return {};
}

void unsubscribe() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

}  // namespace

InterruptGuard::InterruptGuard(int read_fd, int write_fd)
    : read_fd_(read_fd), write_fd_(write_fd) {}

Result<std::unique_ptr<InterruptGuard>> InterruptGuard::Start(TerminalState terminal) {
  if (g_signal_fd.load() >= 0) {
    return Fail("an interrupt guard is already active");
  }
  int fds[2];
  if (OpenPipe(fds, PipeMode::kNonBlocking) != 0) {
    return Fail(ErrnoText(errno));
  }
  // The watcher blocks on its end; only the handlers' end stays non-blocking.
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
  std::unique_ptr<InterruptGuard> guard(new InterruptGuard(fds[0], fds[1]));

  // Subscribe first: a signal that comes before the watcher runs waits in the pipe for it.
  g_signal_fd.store(fds[1]);
  if (Result<void> subscribed = subscribe(); !subscribed) {
    return Fail(subscribed.error());
  }
  guard->subscribed_ = true;
  try {
    guard->watcher_ = std::thread(watch, fds[0], std::move(terminal));
  } catch (const std::system_error& e) {
    return Fail(ErrnoText(e.code().value()));  // the destructor ends the subscription
  }
  return guard;
}

InterruptGuard::~InterruptGuard() {
  if (subscribed_) {
    unsubscribe();
  }
  g_signal_fd.store(-1);
  if (watcher_.joinable()) {
    // Signals that came before this point are read first and still end the process.
    unsigned char stop = kStop;
    while (::write(write_fd_, &stop, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
  }
  ::close(read_fd_);
  ::close(write_fd_);
}

}  // namespace corvane::platform
