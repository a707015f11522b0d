// Absolute URLs: parsing, resolving redirect targets, masking passwords, comparing hosts.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::client {

/// An absolute URL split into its parts; every part keeps the bytes it was written with.
struct Url {
  std::string scheme;  ///< lower-case
  bool has_authority = false;
  bool has_userinfo = false;
  std::string userinfo;   ///< "user:password", without the "@"
  std::string host;       ///< as written; an IPv6 literal keeps its brackets
  bool has_port = false;  ///< a ":" follows the host, even with no digits after it
  std::string port;       ///< decimal digits, or empty
  std::string path;
  bool has_query = false;
  std::string query;  ///< without the "?"
  bool has_fragment = false;
  std::string fragment;  ///< without the "#"

  /// The host in lower case without IPv6 brackets: what host comparisons use.
  std::string Hostname() const;
  /// The port, or the scheme's default ("80", "443") when none is written.
  std::string EffectivePort() const;
  /// The URL written back out; parsing and writing back gives the same bytes.
  std::string ToString() const;
};

/// Parses an absolute URL ("scheme://authority/path?query#fragment", or "scheme:opaque").
/// Fails with `parse "<url>": <reason>` (password masked) for control characters, a missing
/// scheme, a bad port or a bad character in the host.
Result<Url> ParseUrl(std::string_view text);

/// Resolves `reference` (a Location header value: absolute, scheme-relative, absolute-path or
/// relative) against `base`, removing "." and ".." segments. Spaces and bytes outside ASCII are
/// percent-encoded so that the result can go onto a request line. Fails with the reason alone
/// (no "parse" prefix) when `reference` cannot be parsed.
Result<Url> ResolveReference(const Url& base, std::string_view reference);

/// `url` with the password of its user information replaced by "xxxxx"; unchanged otherwise.
std::string MaskPassword(std::string_view url);

/// True when `hostname` (as from Url::Hostname()) is an IP address: IPv6, or IPv4 in any form
/// the resolver reads as one (127.0.0.1, 127.1, 2130706433, 0x7f.0.0.1).
bool IsIPAddress(std::string_view hostname);

/// True when `host` equals `parent` or is a subdomain of it (both as from Url::Hostname()). An
/// IP address has no subdomains, and is none.
bool IsDomainOrSubdomain(std::string_view host, std::string_view parent);

/// True for "localhost" and for loopback IP addresses (127.0.0.0/8, ::1).
bool IsLoopbackHost(std::string_view hostname);

}  // namespace corvane::client
