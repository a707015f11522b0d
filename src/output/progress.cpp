// The progress line: when to draw it, how fast the bytes move, and the text of the line.
#include "output/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace corvane::output {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAssumedColumns = 80;
// The rate is that of the last few seconds: steady enough to read, quick to show a stall.
constexpr std::chrono::seconds kRateWindow{3};
// A time left beyond this is no estimate worth showing.
constexpr double kLongestEstimate = 100.0 * 3600;
// The bar takes at most 30 cells. With fewer than 10 to spare, FormatBytesLine leaves it out
// rather than draw a stub.
constexpr size_t kWidestBar = 30;
constexpr size_t kNarrowestBar = 10;

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The widest line that a terminal `columns` wide shows in one row, the last column left free
// so that no terminal wraps early.
size_t LineWidth(int columns) { return columns > 1 ? static_cast<size_t>(columns - 1) : 0; }

// The first of `candidates` that fits in `width`, else the last one cut to it.
std::string FirstThatFits(std::initializer_list<std::string> candidates, size_t width) {
  // Callers list the candidates from most to least detailed, so the first that fits is also the
  // fullest. Only when none fits is the last one cut, and a width of 0 then gives empty text.
  for (const std::string& candidate : candidates) {
    if (candidate.size() <= width) {
      return candidate;
    }
  }
  std::string cut = *std::prev(candidates.end());
  cut.resize(width);
  return cut;
}

std::string Bar(uint64_t done, uint64_t total, size_t width) {
  size_t filled =
      total == 0
          ? width
          : static_cast<size_t>(static_cast<double>(done) / static_cast<double>(total) * width);
  // Without this limit, a `done` above `total` would make `width - filled` wrap around to a huge
  // count of dashes.
  filled = std::min(filled, width);
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

}  // namespace

std::string FormatSize(uint64_t bytes) {
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  }
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // The index check ends the climb at EiB. For example, 20971520 bytes become 20480 KiB, then 20
  // MiB, and one decimal makes that "20.0 MiB".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return Fixed(value, value < 10 ? 2 : value < 100 ? 1 : 0) + " " + kUnits[unit];
}

std::string FormatDuration(uint64_t seconds) {
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string FormatBytesLine(uint64_t done, int64_t total, double rate, int columns) {
  const size_t width = LineWidth(columns);
  const std::string speed = rate >= 0 ? FormatSize(static_cast<uint64_t>(rate)) + "/s" : "--/s";
  if (total < 0) {
    return FirstThatFits({FormatSize(done) + "  " + speed, FormatSize(done)}, width);
  }
  const auto all = static_cast<uint64_t>(total);
  const uint64_t part = std::min(done, all);
  const uint64_t percent =
      all == 0 ? 100
               : static_cast<uint64_t>(static_cast<double>(part) / static_cast<double>(all) * 100);
  std::string head = std::to_string(percent) + "%";
  head.insert(0, 4 - head.size(), ' ');
  const std::string amount = FormatSize(done) + " / " + FormatSize(all);
  std::string left = "--:-- left";
  if (rate > 0) {
    if (double seconds = static_cast<double>(all - part) / rate; seconds < kLongestEstimate) {
      // Rounded by hand: the one function of libm the program used kept it linked.
      // NOLINTNEXTLINE(bugprone-incorrect-roundings): seconds is never negative here
      left = FormatDuration(static_cast<uint64_t>(seconds + 0.5)) + " left";
    }
  }
  const std::string tail = amount + "  " + speed + "  " + left;
  std::string with_bar;
  if (size_t room =
          width > head.size() + tail.size() + 4 ? width - head.size() - tail.size() - 4 : 0;
      room >= kNarrowestBar) {
    with_bar = head + " " + Bar(part, all, std::min(room, kWidestBar)) + " " + tail;
  }
  return FirstThatFits({with_bar.empty() ? head + " " + tail : with_bar, head + " " + tail,
                        head + " " + amount + "  " + speed, head + " " + amount, head},
                       width);
}

std::string FormatPagesLine(uint64_t pages, uint64_t items, int columns) {
  std::string text = std::to_string(pages) + (pages == 1 ? " page, " : " pages, ") +
                     std::to_string(items) + (items == 1 ? " item" : " items");
  return FirstThatFits({text}, LineWidth(columns));
}

// `start_` reads the clock through `terminal_`, because the parameter has been moved from by then.
// This relies on `terminal_` being declared before `start_`, and on `now` being set.
ProgressLine::ProgressLine(ProgressTerminal terminal)
    : terminal_(std::move(terminal)), start_(terminal_.now()) {}

void ProgressLine::Bytes(uint64_t done, int64_t total) {
  const Clock::time_point now = terminal_.now();
  if (samples_.empty() || done < samples_.back().done) {  // the first bytes, or a new start
    // This runs before the due check, so the first visible line already has a baseline for its
    // rate. Starting over when `done` falls also keeps the unsigned subtraction in rate() from
    // wrapping.
    samples_.assign(1, Sample{now, done});
  }
  if (!due(now)) {
    return;
  }
  double bytes_per_second = rate(now, done);
  draw(now, FormatBytesLine(done, total, bytes_per_second, columns()));
}

void ProgressLine::Pages(uint64_t pages, uint64_t items) {
  const Clock::time_point now = terminal_.now();
  if (!due(now)) {
    return;
  }
  draw(now, FormatPagesLine(pages, items, columns()));
}

void ProgressLine::Clear() {
  if (shown_ == 0) {
    return;
  }
  (void)terminal_.out->Write("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
  if (terminal_.shown) {
    terminal_.shown(0, columns());
  }
}

// The flag is needed because `drawn_at_` holds no real time before the first drawing. Clear()
// resets neither of them, so a line drawn after it still waits out the interval.
bool ProgressLine::due(Clock::time_point now) const {
  return now - start_ >= kProgressDelay && (!ever_drawn_ || now - drawn_at_ >= kRedrawInterval);
}

double ProgressLine::rate(Clock::time_point now, uint64_t done) {
  samples_.push_back(Sample{now, done});
  // Drops the front while the sample behind it is itself 3 seconds old, so the span covers the
  // whole window once there is enough history. With samples at 0, 1, 2 and 4.5 s, the last being
  // now, only the first goes and the rate spans 3.5 s.
  while (samples_.size() > 2 && now - samples_[1].at >= kRateWindow) {
    samples_.pop_front();
  }
  const Sample& oldest = samples_.front();
  const double seconds = std::chrono::duration<double>(now - oldest.at).count();
  // Too short a span gives a wild figure: better none.
  if (seconds < 0.05) {
    return -1;
  }
  return static_cast<double>(done - oldest.done) / seconds;
}

void ProgressLine::draw(Clock::time_point now, const std::string& text) {
  std::string frame = "\r" + text;
  if (text.size() < shown_) {  // blank the rest of the longer line before, and come back
    frame.append(shown_ - text.size(), ' ');
    frame.append(shown_ - text.size(), '\b');
  }
  // Told first: a signal between the write and the telling must still find the whole line.
  if (terminal_.shown) {
    terminal_.shown(std::max(shown_, text.size()), columns());
  }
  (void)terminal_.out->Write(frame);
  shown_ = text.size();
  if (terminal_.shown) {
    terminal_.shown(shown_, columns());
  }
  drawn_at_ = now;
  ever_drawn_ = true;
}

int ProgressLine::columns() const {
  // The width is asked for at each drawing, so a resized window takes effect with the next line.
  int columns = terminal_.columns ? terminal_.columns() : 0;
  return columns > 0 ? columns : kAssumedColumns;
}

}  // namespace corvane::output
