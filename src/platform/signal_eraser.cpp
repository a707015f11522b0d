// SignalEraser: handlers that only write blanks and re-raise, all of it safe in a signal handler.
#include "platform/signal_eraser.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/signal_chain.h"

namespace corvane::platform {
namespace {

// What the terminal echoes for Ctrl-C ("^C"), just after the line.
constexpr size_t kEchoWidth = 2;

std::atomic<int> g_fd{-1};
std::atomic<size_t> g_blanks{0};  // how many columns to blank; 0: nothing shown
SignalChain g_chain;

// write(2) until all of `bytes` went out or the terminal refuses; nothing else is safe here.
void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) {
      return;
    }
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
  g_chain.PassOn(signal);
}

}  // namespace

SignalEraser::SignalEraser(int fd) {
  g_blanks.store(0);
  g_fd.store(fd);
  g_chain.Install(eraseAndResignal);
}

SignalEraser::~SignalEraser() {
  g_chain.Restore();
  g_blanks.store(0);
  g_fd.store(-1);
}

void SignalEraser::Shown(size_t width, size_t columns) {
  // At the last column the cursor waits to wrap, and the carriage return after it stays on the
  // row.
  g_blanks.store(width == 0 ? 0 : std::min(width + kEchoWidth, std::max(columns, width)));
}

}  // namespace corvane::platform
