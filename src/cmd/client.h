// newClient: the API client of every data command, built from the global flags and the
// configuration.
#pragma once

#include "base/result.h"
#include "client/client.h"
#include "config/resolve.h"

namespace corvane::cmd {

/// The resolved instance and a client for it, watched (watchClient), with the key masked in all
/// that is printed from then on. Fails with Resolve's error (the time limit's first).
struct Connection {
  config::Resolved resolved;
  client::Client client;
};
Result<Connection> connectResolved();

/// A Client for the resolved instance with the request limit. Fails with
/// "unsupported output format %q (only json is supported)" when --output is not exactly "json"
/// (before any configuration is read), else with Resolve's error (the time limit's first).
Result<client::Client> newClient();

}  // namespace corvane::cmd
