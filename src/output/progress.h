// The progress line: one status line on a terminal that tells how far a long transfer or listing
// has come, and erases itself when it is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "base/writer.h"

namespace corvane::output {

/// How long a command runs before its progress line appears: shorter ones never flash it.
inline constexpr std::chrono::milliseconds kProgressDelay{500};
/// The shortest time between two drawings of the line.
inline constexpr std::chrono::milliseconds kRedrawInterval{100};

/// The terminal a progress line is drawn on.
struct ProgressTerminal {
  Writer* out = nullptr;         ///< standard error, a terminal
  std::function<int()> columns;  ///< its width now; 0 or less: unknown (80 is assumed)
  std::function<std::chrono::steady_clock::time_point()> now;  ///< the clock
  /// Told after each drawing and erasing how long the line on the screen now is (0: none) and
  /// how wide the terminal is, for whoever must erase it in a hurry; may be empty.
  std::function<void(size_t width, int columns)> shown = {};
};

/// One status line on a terminal. It appears no sooner than kProgressDelay after construction,
/// is redrawn at most once per kRedrawInterval, always fits in one row (so that a carriage
/// return reaches its start), and is drawn and erased with carriage returns, spaces and
/// backspaces only, so that any terminal shows it. Write errors are ignored.
class ProgressLine {
 public:
  explicit ProgressLine(ProgressTerminal terminal);

  /// `done` of `total` bytes (-1: not known) have moved.
  void Bytes(uint64_t done, int64_t total);
  /// `pages` pages with `items` items in all have arrived.
  void Pages(uint64_t pages, uint64_t items);
  /// Erases the line when it is shown, leaving the cursor where the line began. A later update
  /// may draw it again.
  void Clear();

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    uint64_t done = 0;
  };

  bool due(std::chrono::steady_clock::time_point now) const;
  double rate(std::chrono::steady_clock::time_point now, uint64_t done);
  void draw(std::chrono::steady_clock::time_point now, const std::string& text);
  int columns() const;

  ProgressTerminal terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_;
  size_t shown_ = 0;  // the length of the line on the screen; 0: none shown
  bool ever_drawn_ = false;
  std::deque<Sample> samples_;  // recent (time, bytes) pairs, for the rate
};

/// "512 B", "1.50 KiB", "20.0 MiB", "450 MiB", "1.00 GiB": `bytes` in the largest binary unit
/// that keeps a number of at least 1, with three or four figures.
std::string FormatSize(uint64_t bytes);

/// "0:07", "12:34", "1:02:03": a duration of whole seconds.
std::string FormatDuration(uint64_t seconds);

/// The line of a byte transfer at `rate` bytes per second (negative: not known yet), for a
/// terminal `columns` wide: percentage, bar, "done / total", rate and time left, dropping the bar
/// and then the time left where they do not fit; with an unknown total, bytes and rate alone.
/// The result never exceeds `columns` - 1 characters.
std::string FormatBytesLine(uint64_t done, int64_t total, double rate, int columns);

/// The line of a listing: "12 pages, 1200 items", cut to `columns` - 1 characters.
std::string FormatPagesLine(uint64_t pages, uint64_t items, int columns);

}  // namespace corvane::output
