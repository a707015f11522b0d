// newClient: the output-format check, the time limit, instance resolution, then the client.
#include "cmd/client.h"

#include "base/duration.h"
#include "base/quote.h"
#include "cmd/io.h"
#include "cmd/root.h"
#include "cmd/version.h"
#include "cmd/watch.h"
#include "config/resolve.h"
#include "platform/env.h"

namespace corvane::cmd {

Result<std::chrono::milliseconds> requestLimit() {
  std::string value = platform::Getenv(kTimeoutEnv);
  if (value.empty()) {
    return client::kRequestLimit;
  }
  Result<std::chrono::milliseconds> limit = ParseDuration(value);
  if (!limit) {
    return Fail(std::string("invalid ") + kTimeoutEnv + " " + Quote(value) + ": " +
                limit.error().message());
  }
  return *limit;
}

Result<client::Client> newClient() {
  if (flagOutput != "json") {
    return Fail("unsupported output format " + Quote(flagOutput) + " (only json is supported)");
  }
  Result<std::chrono::milliseconds> limit = requestLimit();
  if (!limit) {
    return Fail(limit.error());
  }
  Result<config::Resolved> resolved = config::Resolve(flagInstance, flagBaseURL);
  if (!resolved) {
    return Fail(resolved.error());
  }
  useAPIKey(resolved->api_key);
  client::Client api = client::New(resolved->base_url, std::move(resolved->api_key), *limit);
  api.SetUserAgent(userAgent("corvane"));
  watchClient(api);
  return api;
}

}  // namespace corvane::cmd
