// newClient: the API client of every data command, built from the global flags and the
// configuration.
#pragma once

#include "base/result.h"
#include "client/client.h"

namespace corvane::cmd {

/// A Client for the resolved instance with the request limit. Fails with
/// "unsupported output format %q (only json is supported)" when --output is not exactly "json"
/// (before any configuration is read), else with Resolve's error (the time limit's first).
Result<client::Client> newClient();

}  // namespace corvane::cmd
