// The retry rules: retryable statuses and failures, Retry-After, back-off with full jitter.
#include "client/retry.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <thread>

#include "base/ascii.h"
#include "platform/random.h"

namespace corvane::client {
namespace {

using std::chrono::milliseconds;

// A random number in [0, bound], from the secure source (it is there already; a back-off needs
// no better, and a clock-seeded generator would make clients that start together retry
// together).
uint64_t RandomUpTo(uint64_t bound) {
  uint64_t value = 0;
  if (!platform::SecureRandom(&value, sizeof value)) {
    return bound / 2;
  }
  return bound == UINT64_MAX ? value : value % (bound + 1);
}

// Seconds since the epoch of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form HTTP
// senders must use; nullopt for anything else.
std::optional<int64_t> ParseHttpDate(std::string_view text) {
  std::string copy(text);
  struct tm parsed {};
  const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed);
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  return static_cast<int64_t>(timegm(&parsed));
}

}  // namespace

bool IsRetryableStatus(long status) {
  return status == 429 || status == 502 || status == 503 || status == 504;
}

bool IsRetryableFailure(FailureKind kind) {
  return kind == FailureKind::kConnect || kind == FailureKind::kReset;
}

std::optional<milliseconds> ParseRetryAfter(std::string_view value,
                                            std::chrono::system_clock::time_point now) {
  value = TrimBlanks(value);
  if (value.empty()) {
    return std::nullopt;
  }
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // A number too large to read asks for longer than anyone waits.
    if (error != std::errc()) {
      return milliseconds::max();
    }
    return seconds > INT64_MAX / 1000 ? milliseconds::max() : milliseconds(seconds * 1000);
  }
  std::optional<int64_t> date = ParseHttpDate(value);
  if (!date) {
    return std::nullopt;
  }
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(*date));
  return at <= now ? milliseconds(0) : std::chrono::duration_cast<milliseconds>(at - now);
}

milliseconds Backoff(const RetryPolicy& policy, int retry) {
  milliseconds ceiling = policy.first_backoff;
  for (int i = 1; i < retry && ceiling < policy.longest_backoff; ++i) {
    ceiling *= 2;
  }
  ceiling = std::min(ceiling, policy.longest_backoff);
  return milliseconds(RandomUpTo(static_cast<uint64_t>(std::max<int64_t>(0, ceiling.count()))));
}

bool WaitUnlessCancelled(milliseconds wait, const Cancellation* cancellation) {
  constexpr milliseconds kStep{50};
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (cancellation != nullptr && cancellation->cancelled()) {
      return false;
    }
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return true;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kStep));
  }
}

}  // namespace corvane::client
