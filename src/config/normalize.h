// Turning what a user typed (dev, a host, host:port, a URL) into an instance name and base URL.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::config {

/// The host `app` under the home domain: the instance `auth login` uses when none is named.
std::string DefaultInstanceHost();

/// An instance name (the stem of its instance file) and the base URL to reach it.
struct Normalized {
  std::string name;
  std::string base_url;
};

/// The instance name and base URL for an instance argument: lower-cased and trimmed; bare
/// names get the home domain; local hosts get http and keep their port in the name; any path,
/// query or fragment is dropped. Fails with "empty instance" or "invalid instance %q".
Result<Normalized> Normalize(std::string_view argument);

/// Host and port of a "host[:port]" or "[host]:port" text (internal, exposed for tests).
struct HostPort {
  std::string_view host;
  std::string_view port;
};
HostPort splitHostPort(std::string_view text);

/// `text` with ":" and "/" turned into "-" and "[" "]" removed (internal).
std::string sanitize(std::string_view text);

/// Whether `host` is localhost, 127.0.0.1, 0.0.0.0 or ::1, in any letter case (internal).
bool isLocal(std::string_view host);

}  // namespace corvane::config
