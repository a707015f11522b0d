// SignalCleanup: handlers that only unlink or cut back, and re-raise: all of it safe inside a
// signal handler.
#include "platform/signal_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/signal_chain.h"

namespace corvane::platform {
namespace {

// The file to remove, read by the handlers; nullptr for none.
std::atomic<const char*> g_path{nullptr};
// The output to cut back, and to which length; -1 for none.
std::atomic<int> g_cut_fd{-1};
std::atomic<uint64_t> g_cut_length{0};
SignalChain g_chain;
sigset_t g_mask_before;  // the signal mask to return to once nothing is held

// Sends other threads' later writes to the null device before cutting, so none lands after it.
void cutBack(int fd, uint64_t length) {
  const int file = ::dup(fd);
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, fd);
  }
  ::ftruncate(file >= 0 ? file : fd, static_cast<off_t>(length));
}

extern "C" void cleanUpAndResignal(int signal) {
  if (const char* path = g_path.load()) {
    ::unlink(path);
  }
  if (int fd = g_cut_fd.load(); fd >= 0) {
    cutBack(fd, g_cut_length.load());
  }
  g_chain.PassOn(signal);  // in the end to the default handler, which ends the process
}

sigset_t signalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : SignalChain::kSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

}  // namespace

SignalCleanup::SignalCleanup() {
  sigset_t held = signalSet();
  ::pthread_sigmask(SIG_BLOCK, &held, &g_mask_before);
  g_chain.Install(cleanUpAndResignal);
}

SignalCleanup::~SignalCleanup() {
  sigset_t held = signalSet();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  g_path.store(nullptr);
  g_cut_fd.store(-1);
  g_chain.Restore();
  ::pthread_sigmask(SIG_SETMASK, &g_mask_before, nullptr);
}

void SignalCleanup::Watch(std::string path) {
  sigset_t held = signalSet();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  path_ = std::move(path);
  g_path.store(path_.empty() ? nullptr : path_.c_str());
  ::pthread_sigmask(SIG_SETMASK, &g_mask_before, nullptr);
}

void SignalCleanup::CutBack(int fd, uint64_t length) {
  g_cut_length.store(length);
  g_cut_fd.store(fd);
  ::pthread_sigmask(SIG_SETMASK, &g_mask_before, nullptr);
}

}  // namespace corvane::platform
