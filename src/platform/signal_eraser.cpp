// SignalEraser: handlers that only write blanks and re-raise, all of it safe in a signal handler.
#include "platform/signal_eraser.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace corvane::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What the terminal echoes for Ctrl-C ("^C"), just after the line.
constexpr size_t kEchoWidth = 2;

std::atomic<int> g_fd{-1};
std::atomic<size_t> g_blanks{0};  // how many columns to blank; 0: nothing shown
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)];

size_t indexOf(int signal) {
  size_t i = 0;
  while (i + 1 < std::size(kSignals) && kSignals[i] != signal) ++i;
  return i;
}

// write(2) until all of `bytes` went out or the terminal refuses; nothing else is safe here.
void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

extern "C" void eraseAndResignal(int signal) {
  static constexpr char kBlanks[] =
      "                                                                ";  // 64
  const int fd = g_fd.load();
  if (size_t blanks = g_blanks.load(); fd >= 0 && blanks > 0) {
    writeAll(fd, "\r", 1);
    for (size_t left = blanks; left > 0;) {
      size_t piece = std::min(left, sizeof kBlanks - 1);
      writeAll(fd, kBlanks, piece);
      left -= piece;
    }
    writeAll(fd, "\r", 1);
  }
  // The earlier handler acts on the signal raised here once this one returns (the signal is
  // blocked while it runs).
  ::sigaction(signal, &g_previous[indexOf(signal)], nullptr);
  ::raise(signal);
}

}  // namespace

SignalEraser::SignalEraser(int fd) {
  g_blanks.store(0);
  g_fd.store(fd);
  struct sigaction action {};
  action.sa_handler = eraseAndResignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    g_installed[i] = false;
    if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0 ||
        g_previous[i].sa_handler == SIG_IGN) {
      continue;  // nohup and friends asked for the signal to be ignored
    }
    g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

SignalEraser::~SignalEraser() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  g_blanks.store(0);
  g_fd.store(-1);
}

void SignalEraser::Shown(size_t width, size_t columns) {
  // At the last column the cursor waits to wrap, and the carriage return after it stays on the
  // row.
  g_blanks.store(width == 0 ? 0 : std::min(width + kEchoWidth, std::max(columns, width)));
}

}  // namespace corvane::platform
