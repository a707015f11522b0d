// Durations as people write them in settings: "90s", "5m", "1h30m", "250ms", "0".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane {

/// Reads one or more decimal numbers, each followed by a unit (ms, s, m, h), summed: "90s",
/// "1.5m", "1h30m". "0" alone is zero; any other number needs a unit. Fractions of a
/// millisecond round up. Fails with a short lower-case reason (a bare number, a sign, an unknown
/// unit, a value past a century) that the caller frames with the setting's name.
Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

/// `duration` in the largest unit that divides it: "30s", "5m", "2h", "250ms"; zero is "0s".
std::string FormatDuration(std::chrono::milliseconds duration);

}  // namespace corvane
