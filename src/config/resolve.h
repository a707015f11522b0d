// Choosing the instance, base URL and API key for a command: flag, then environment, then the
// saved configuration.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::config {

/// What a command uses to reach the service. The instance name may be empty.
struct Resolved {
  std::string instance;
  std::string base_url;
  std::string api_key;
};

/// The instance name (`instance_flag`, CORVANE_INSTANCE, the current instance), base URL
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
