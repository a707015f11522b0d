// newClient: the output-format check, the time limit, instance resolution, then the client.
#include "cmd/client.h"

#include "base/quote.h"
#include "cmd/io.h"
#include "cmd/root.h"
#include "cmd/version.h"
#include "cmd/watch.h"
#include "config/resolve.h"
#include "platform/env.h"

namespace corvane::cmd {

Result<Connection> connectResolved() {
  Result<config::Resolved> resolved = config::Resolve(flagInstance, flagBaseURL);
  if (!resolved) {
    return Fail(resolved.error());
  }
  useAPIKey(resolved->api_key);
  client::Client api = client::New(resolved->base_url, resolved->api_key, resolved->limit);
  // Retries only when asked: without CORVANE_RETRIES every request is made once.
  api.SetRetryPolicy({.retries = resolved->retries.value_or(0)});
  api.SetUserAgent(userAgent("corvane"));
  watchClient(api);
  return Connection{std::move(*resolved), std::move(api)};
}

Result<client::Client> newClient() {
  if (flagOutput != "json") {
    return Fail("unsupported output format " + Quote(flagOutput) + " (only json is supported)");
  }
  Result<Connection> connection = connectResolved();
  if (!connection) {
    return Fail(connection.error());
  }
  return std::move(connection->client);
}

}  // namespace corvane::cmd
