// The origin (scheme, host, port) of a base URL: what a saved API key is scoped to.
#pragma once

#include <string>
#include <string_view>

namespace corvane::config {

/// The origin of `base_url` written as "scheme://host[:port]": scheme and host lower-cased,
/// user information, path, query and fragment dropped, and the port left out when it is the
/// scheme's default (80 for http, 443 for https). A text without "://" is its own origin.
std::string Origin(std::string_view base_url);

}  // namespace corvane::config
