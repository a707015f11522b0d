// The proxy for a request, chosen from the standard proxy environment variables.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "client/url.h"

namespace corvane::client {

/// Reads one environment variable; nullptr when it is not set.
using EnvLookup = std::function<std::string(const char* name)>;

/// The proxy URL for a request to `url`, or "" for a direct connection. HTTPS_PROXY (https
/// requests) or HTTP_PROXY (http requests) names the proxy, NO_PROXY lists exceptions (domains
/// with their subdomains, ".domain" for subdomains only, IP addresses, CIDR ranges, an optional
/// ":port", or "*"); the upper-case spelling wins over the lower-case one, and an empty value
/// counts as unset. Loopback hosts never use a proxy. Fails with "invalid proxy address %q: ..."
/// for a proxy of an unsupported scheme.
Result<std::string> ProxyFor(const Url& url, const EnvLookup& env);

}  // namespace corvane::client
