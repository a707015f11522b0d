// Instance arguments to instance names and base URLs.
#include "config/normalize.h"

#include <array>

#include "base/build_info.h"
#include "base/quote.h"
#include "base/unicode.h"

namespace corvane::config {

namespace {

// The home domain with a leading dot: appended to bare names, stripped from instance hosts.
std::string homeSuffix() { return std::string(".") + build::kHomeDomain; }

// A URL scheme: a letter, then letters, digits, "+", "-" or ".". Anything else before "://"
// would turn the whole text into a base URL of some other shape.
bool isScheme(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) {
    return false;
  }
  for (char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DefaultInstanceHost() { return std::string("app.") + build::kHomeDomain; }

HostPort splitHostPort(std::string_view text) {
  // Brackets are needed around an IPv6 host because the last colon otherwise starts the port:
  // "[::1]:8080" gives "::1" and "8080", "dev:8080" gives "dev" and "8080". Both results are views
  // into `text`, which must outlive them.
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close != std::string_view::npos) {
      HostPort result{text.substr(1, close - 1), {}};
      if (close + 1 < text.size() && text[close + 1] == ':') {
        result.port = text.substr(close + 2);
      }
      return result;
    }
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return {text, {}};
  }
  return {text.substr(0, colon), text.substr(colon + 1)};
}

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Makes one file name stem of a host and port: "localhost:3000" becomes "localhost-3000", and
  // "[::1]:8080" becomes "--1-8080".
  for (char c : text) {
    if (c == ':' || c == '/') {
      out += '-';
    } else if (c != '[' && c != ']') {
      out += c;
    }
  }
  return out;
}

bool isLocal(std::string_view host) {
  static constexpr std::array<std::string_view, 4> kLocalHosts = {"localhost", "127.0.0.1",
                                                                  "0.0.0.0", "::1"};
  std::string lowered = unicode::ToLower(host);
  for (std::string_view local : kLocalHosts) {
    if (lowered == local) {
      return true;
    }
  }
  return false;
}

Result<Normalized> Normalize(std::string_view argument) {
  std::string lowered = unicode::ToLower(argument);
  // `text` and the views cut from it below point into `lowered`, which therefore has to stay
  // unchanged until the end.
  std::string_view text = unicode::TrimSpace(lowered);
  if (text.empty()) {
    return Fail("empty instance");
  }

  std::string_view scheme;
  std::string_view rest = text;
  if (size_t sep = text.find("://"); sep != std::string_view::npos) {
    scheme = text.substr(0, sep);
    rest = text.substr(sep + 3);
    // Text that begins with "://" has an empty scheme, which passes here and gets https below,
    // like text with no scheme.
    if (!scheme.empty() && !isScheme(scheme)) {
      return Fail("invalid instance " + Quote(argument));
    }
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));

  HostPort split = splitHostPort(rest);
  if (split.host.empty()) {
    return Fail("invalid instance " + Quote(argument));
  }
  if (isLocal(split.host)) {
    return Normalized{sanitize(rest), "http://" + std::string(rest)};
  }

  const std::string suffix = homeSuffix();
  std::string host(split.host);
  if (host.find('.') == std::string::npos) {
    host += suffix;
  }
  std::string host_port = host;
  if (!split.port.empty()) {
    host_port += ":" + std::string(split.port);
  }

  std::string base_url = (scheme.empty() ? std::string("https") : std::string(scheme)) + "://";
  base_url += host_port;
  // Hosts under the home domain are named by what precedes it, without the port: "dev:8443" gives
  // the name "dev", while its base URL keeps ":8443". Different ports of such a host thus share
  // one name.
  if (host.ends_with(suffix)) {
    // ".<home domain>" alone names no instance: its file would be a nameless ".json".
    if (host.size() == suffix.size()) {
      return Fail("invalid instance " + Quote(argument));
    }
    return Normalized{host.substr(0, host.size() - suffix.size()), std::move(base_url)};
  }
  // Any other host keeps its full name and port, so "crm.example.com:8443" is named
  // "crm.example.com-8443".
  return Normalized{sanitize(host_port), std::move(base_url)};
}

}  // namespace corvane::config
