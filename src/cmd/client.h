// newClient: the API client of every data command, built from the global flags and the
// configuration.
#pragma once

#include <chrono>

#include "base/result.h"
#include "client/client.h"

namespace corvane::cmd {

/// The environment variable that replaces the 30-second time limit of requests.
inline constexpr const char* kTimeoutEnv = "CORVANE_TIMEOUT";

/// The time limit of requests: CORVANE_TIMEOUT when set ("90s", "5m", "0" for none), else 30
/// seconds. Fails with "invalid CORVANE_TIMEOUT %q: <reason>" when the value is not a duration.
Result<std::chrono::milliseconds> requestLimit();

/// A Client for the resolved instance with the request limit. Fails with
/// "unsupported output format %q (only json is supported)" when --output is not exactly "json"
/// (before any configuration is read), else with requestLimit's error, else with Resolve's.
Result<client::Client> newClient();

}  // namespace corvane::cmd
