// Origins of base URLs, compared the way credential stores compare hosts.
#include "config/origin.h"

#include "base/unicode.h"
#include "config/normalize.h"

namespace corvane::config {

namespace {

// Reduces a base URL to a canonical text, so that checkKeyScope can compare two origins with plain
// string equality. Origin cuts the text down to the authority, splits it with splitHostPort and
// rebuilds it, leaving out a port that matches the scheme's default here. Other schemes have no
// default, so their port is kept.
std::string_view defaultPort(std::string_view scheme) {
  if (scheme == "http") {
    return "80";
  }
  if (scheme == "https") {
    return "443";
  }
  return "";
}

}  // namespace

std::string Origin(std::string_view base_url) {
  size_t separator = base_url.find("://");
  if (separator == std::string_view::npos) {
    return std::string(base_url);
  }
  std::string scheme = unicode::ToLower(base_url.substr(0, separator));
  std::string_view authority = base_url.substr(separator + 3);
  // The path goes first, so that an "@" inside it is not mistaken for the end of the user
  // information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // "https://dev.example.com@evil.example" goes to evil.example: the host follows the last "@".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  HostPort host_port = splitHostPort(authority);
  std::string host = unicode::ToLower(host_port.host);
  // splitHostPort removed the brackets of an IPv6 host; they return here to keep its colons apart
  // from the port's.
  if (host.find(':') != std::string::npos) {
    host = "[" + host + "]";
  }
  std::string origin = scheme + "://" + host;
  if (!host_port.port.empty() && host_port.port != defaultPort(scheme)) {
    origin += ":";
    origin += host_port.port;
  }
  return origin;
}

}  // namespace corvane::config
