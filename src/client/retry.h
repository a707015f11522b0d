// Retries of the requests that change nothing (list pages, gets, users/me, a file's bytes):
// which failures another try may mend, how long to wait before it, and the wait itself.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "client/context.h"
#include "client/failure.h"

namespace corvane::client {

/// How a client tries again a request that changes nothing.
struct RetryPolicy {
  int retries = 0;  ///< attempts after the first; zero: every request is made once
  /// The back-off before the first retry is a random wait up to this, doubled for each further
  /// retry ("full jitter"), and never above `longest_backoff`.
  std::chrono::milliseconds first_backoff{500};
  std::chrono::milliseconds longest_backoff{8000};
  /// A Retry-After that asks for longer than this gets no retry.
  std::chrono::milliseconds longest_retry_after{20000};
};

/// Whether a reply with `status` asks for another try: 429, 502, 503 and 504.
bool IsRetryableStatus(long status);

/// Whether a request that failed with `kind` before any reply arrived may be tried again: a
/// connection refused or unreachable, or one reset before a reply head came.
bool IsRetryableFailure(FailureKind kind);

/// The wait a Retry-After value asks for, from `now`: delay-seconds ("120") or an HTTP date
/// ("Wed, 21 Oct 2026 07:28:00 GMT", zero when it has passed). Nullopt when it is neither.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now);

/// The back-off before retry number `retry` (1 for the first): a random wait between zero and
/// min(longest_backoff, first_backoff * 2^(retry - 1)).
std::chrono::milliseconds Backoff(const RetryPolicy& policy, int retry);

/// Waits `wait`, or less when `cancellation` (nullptr: none) is set meanwhile. Returns false
/// when it was cancelled.
bool WaitUnlessCancelled(std::chrono::milliseconds wait, const Cancellation* cancellation);

}  // namespace corvane::client
