// SignalChain: a handler for SIGINT, SIGTERM and SIGHUP that does its part and then passes the
// signal on to the handlers it replaced (in the end the default one, which ends the process).
#pragma once

#include <signal.h>

#include <cstddef>
#include <iterator>

namespace corvane::platform {

/// The handlers one owner put in place and the ones they replaced. Meant to be a global, since
/// the handler itself must reach it; every member is safe to call from a signal handler except
/// Install and Restore.
class SignalChain {
 public:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

  /// Puts `handler` in place for each signal that the process does not ignore (nohup and
  /// friends asked for that); a signal whose handler the system refuses stays as it was.
  void Install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      installed_[i] = false;
      if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 ||
          previous_[i].sa_handler == SIG_IGN) {
        continue;
      }
      installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
  }

  /// Puts back the handlers that Install replaced.
  void Restore() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      if (installed_[i]) {
        ::sigaction(kSignals[i], &previous_[i], nullptr);
      }
      installed_[i] = false;
    }
  }

  /// From inside the handler: puts back the handler it replaced for `signal` and raises the
  /// signal again, which that handler takes as soon as this one returns (the signal is blocked
  /// while it runs).
  void PassOn(int signal) {
    size_t i = 0;
    while (i + 1 < std::size(kSignals) && kSignals[i] != signal) {
      ++i;
    }
    ::sigaction(signal, &previous_[i], nullptr);
    ::raise(signal);
  }

 private:
  struct sigaction previous_[std::size(kSignals)] = {};
  bool installed_[std::size(kSignals)] = {};
};

}  // namespace corvane::platform
