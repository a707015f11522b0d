// Choosing the instance, base URL and API key for a command: flag, then environment, then the
// saved configuration.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::config {

/// The environment variable that replaces the 30-second time limit of requests.
inline constexpr const char* kTimeoutEnv = "CORVANE_TIMEOUT";

/// The time limit of one request when CORVANE_TIMEOUT does not set another.
inline constexpr std::chrono::milliseconds kDefaultRequestLimit{30'000};

/// The environment variable that turns retries on, with their count.
inline constexpr const char* kRetriesEnv = "CORVANE_RETRIES";

/// The most retries CORVANE_RETRIES may ask for.
inline constexpr int kMostRetries = 10;

/// The retries asked for: CORVANE_RETRIES when set (a count from 0 to 10), else nullopt. Fails
/// with "invalid CORVANE_RETRIES %q: want a count from 0 to 10".
Result<std::optional<int>> RetryCount();

/// The time limit of requests: CORVANE_TIMEOUT when set ("90s", "5m", "0" for none), else 30
/// seconds. Fails with "invalid CORVANE_TIMEOUT %q: <reason>" when the value is not a duration.
Result<std::chrono::milliseconds> RequestLimit();

/// What a command uses to reach the service. The instance name may be empty.
struct Resolved {
  std::string instance;
  std::string base_url;
  std::string api_key;
  std::chrono::milliseconds limit = kDefaultRequestLimit;  ///< of each request; zero: none
  std::optional<int> retries = std::nullopt;               ///< CORVANE_RETRIES when set
};

/// The time limit and the retries (RequestLimit, then RetryCount: their errors come first), the
/// instance name (`instance_flag`,
/// CORVANE_INSTANCE, the current instance), base URL
/// (`base_url_flag`, CORVANE_BASE_URL, the instance file) and API key (CORVANE_API_KEY, the
/// instance file). Unreadable saved files count as missing values. Fails with "no base URL:
/// ..." first, then "no API key: ...", each naming the environment variable to set. A key from
/// the instance file goes only to the origin of that file's base URL: another origin from the
/// flag or CORVANE_BASE_URL fails with "the key saved for instance %q is for <origin>; set
/// CORVANE_API_KEY to send a key to <origin>".
Result<Resolved> Resolve(std::string_view instance_flag, std::string_view base_url_flag);

/// The first of `values` that has at least one byte, or empty text (internal).
std::string firstNonEmpty(std::initializer_list<std::string_view> values);

}  // namespace corvane::config
