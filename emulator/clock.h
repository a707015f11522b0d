// Timestamps of records: RFC 3339 in UTC with microseconds, strictly increasing.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::emulator {

/// Writes microseconds since the Unix epoch as "2006-01-02T15:04:05.000000Z". Timestamps of
/// this fixed width sort as text in time order.
std::string FormatTimestamp(int64_t micros);

/// Reads a timestamp written by FormatTimestamp; nullopt for any other text.
std::optional<int64_t> ParseTimestamp(std::string_view text);

/// Hands out timestamps that never repeat and never go back, even when the system clock does,
/// so that records created in the same microsecond still have an order of their own.
class Clock {
 public:
  /// The current time, or one microsecond after the last timestamp handed out if that is later.
  std::string Now();
  /// Makes every later timestamp later than `stamp` (used after loading saved records).
  void Observe(std::string_view stamp);

 private:
  std::mutex mutex_;
  int64_t last_micros_ = 0;
};

}  // namespace corvane::emulator
