// Duration reading and writing: a small grammar of numbers with units, no locale involved.
#include "base/duration.h"

#include <cstdint>
#include <iterator>

namespace corvane {
namespace {

using std::chrono::milliseconds;

struct Unit {
  std::string_view name;
  int64_t ms;
};

// "ms" before "m", so that the longer name wins.
constexpr Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}};

// About a century: long enough for any transfer, far from overflowing the arithmetic below.
constexpr int64_t kMaxMs = int64_t{100} * 366 * 24 * 3'600'000;
constexpr int kMaxDigits = 12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr const char* kShape = "want a duration such as 90s, 5m or 1h30m, or 0 for no limit";

}  // namespace

Result<milliseconds> ParseDuration(std::string_view text) {
  if (text == "0") {
    return milliseconds(0);
  }
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    return Fail("a duration has no sign (0 means no limit)");
  }
  bool bare_number = text.find_first_not_of("0123456789.") == std::string_view::npos &&
                     text.find_first_of("0123456789") != std::string_view::npos &&
                     text.find('.') == text.rfind('.');
  if (bare_number) {
    return Fail("a unit is missing: write " + std::string(text) + "s for seconds or " +
                std::string(text) + "m for minutes (0 alone means no limit)");
  }
  if (text.empty()) {
    return Fail(kShape);
  }
  // Whole milliseconds so far, and the fractional remainder in units of 1e-12 ms.
  int64_t total = 0;
  bool fraction_left = false;
  while (!text.empty()) {
    int64_t whole = 0;
    int whole_digits = 0;
    while (!text.empty() && IsDigit(text[0])) {
      if (++whole_digits > kMaxDigits) {
        return Fail("a duration cannot be longer than a century");
      }
      whole = whole * 10 + (text[0] - '0');
      text.remove_prefix(1);
    }
    std::string_view fraction;
    if (!text.empty() && text[0] == '.') {
      text.remove_prefix(1);
      size_t n = 0;
      while (n < text.size() && IsDigit(text[n])) {
        ++n;
      }
      fraction = text.substr(0, n);
      text.remove_prefix(n);
      if (fraction.empty() && whole_digits == 0) {
        return Fail(kShape);
      }
    } else if (whole_digits == 0) {
      return Fail(kShape);
    }
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (text.substr(0, candidate.name.size()) == candidate.name) {
        unit = &candidate;
        break;
      }
    }
    if (unit == nullptr) {
      return Fail(kShape);
    }
    text.remove_prefix(unit->name.size());
    total += whole * unit->ms;
    // The fraction of this number, in milliseconds: digits beyond what a unit can resolve only
    // decide whether anything is left over.
    int64_t scale = unit->ms;
    for (char digit : fraction) {
      if (scale >= 10) {
        scale /= 10;
        total += (digit - '0') * scale;
      } else if (digit != '0') {
        fraction_left = true;
      }
    }
    if (total > kMaxMs) {
      return Fail("a duration cannot be longer than a century");
    }
  }
  if (fraction_left) {
    ++total;
  }
  return milliseconds(total);
}

std::string FormatDuration(milliseconds duration) {
  int64_t ms = duration.count();
  if (ms == 0) {
    return "0s";
  }
  for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it) {
    if (ms % it->ms == 0) {
      return std::to_string(ms / it->ms) + std::string(it->name);
    }
  }
  return std::to_string(ms) + "ms";
}

}  // namespace corvane
