// Timestamps of records: RFC 3339 in UTC with microseconds, strictly increasing.
#include "emulator/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace corvane::emulator {

// Expects zero or more: 1500000 splits into second 1 and fraction 500000, giving
// "1970-01-01T00:00:01.500000Z".
std::string FormatTimestamp(int64_t micros) {
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  return text;
}

std::optional<int64_t> ParseTimestamp(std::string_view text) {
  if (text.size() != 27 || text[26] != 'Z') {
    return std::nullopt;
  }
  std::tm utc{};
  int fraction = 0;
  std::string copy(text);
  int used = 0;
  // %n is not counted in the result, hence seven fields. Because sscanf also accepts narrower
  // numbers, the length consumed must be the full 27 as well.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &fraction, &used) != 7 ||
      used != 27) {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from zero.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&utc)) * 1000000 + fraction;
}

std::string Clock::Now() {
  auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::lock_guard lock(mutex_);
  // If the last stamp was 1000, a clock reading of 1000 or 990 both give 1001. The lock keeps two
  // threads from being handed the same value.
  last_micros_ = std::max<int64_t>(now, last_micros_ + 1);
  return FormatTimestamp(last_micros_);
}

void Clock::Observe(std::string_view stamp) {
  std::optional<int64_t> micros = ParseTimestamp(stamp);
  // Text that does not parse leaves the clock unchanged.
  if (!micros) {
    return;
  }
  std::lock_guard lock(mutex_);
  // Only ever raises the mark, so stamps can be observed in any order.
  last_micros_ = std::max(last_micros_, *micros);
}

}  // namespace corvane::emulator
