// Proxy choice: HTTPS_PROXY / HTTP_PROXY with NO_PROXY exceptions, read in both spellings.
#include "client/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/ascii.h"
#include "base/quote.h"

namespace corvane::client {
namespace {

// The first non-empty value of `upper`, then `lower`, or empty text.
std::string Lookup(const EnvLookup& env, const char* upper, const char* lower) {
  // An empty value falls through to the next spelling, so HTTPS_PROXY="" does not hide a filled
  // https_proxy.
  for (const char* name : {upper, lower}) {
    std::string value = env(name);
    if (!value.empty()) {
      return value;
    }
  }
  return {};
}

// Parses an IPv4 or IPv6 address into IPv6 form (IPv4 as ::ffff:a.b.c.d).
bool ParseIp(const std::string& text, in6_addr& out) {
  // IPv6 is tried first and fills all 16 bytes. Because IPv4 text ends up in the same form,
  // callers can compare either family byte by byte.
  if (inet_pton(AF_INET6, text.c_str(), &out) == 1) {
    return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    return false;
  }
  out = in6_addr{};
  out.s6_addr[10] = 0xff;
  out.s6_addr[11] = 0xff;
  std::memcpy(&out.s6_addr[12], &v4, 4);
  return true;
}

// True when `host` is an IP address inside the range "address/bits".
bool InRange(const std::string& host, std::string_view range) {
  // Relies on the caller having seen a "/" in the entry.
  size_t slash = range.find('/');
  std::string address(range.substr(0, slash));
  std::string bits_text(range.substr(slash + 1));
  in6_addr net{};
  in6_addr ip{};
  if (!ParseIp(address, net) || !ParseIp(host, ip) || bits_text.empty() || bits_text.size() > 3 ||
      bits_text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // At most three digits get this far, so stoi cannot throw or overflow.
  int bits = std::stoi(bits_text);
  in_addr unused{};
  if (inet_pton(AF_INET, address.c_str(), &unused) == 1) {
    bits += 96;  // IPv4 sits in the low bits
  }
  if (bits > 128) {
    return false;
  }
  // Compares bit by bit from the highest bit of byte 0; with 0 bits nothing is compared and every
  // parsed address matches.
  for (int i = 0; i < bits; ++i) {
    int mask = 0x80 >> (i % 8);
    if ((net.s6_addr[i / 8] & mask) != (ip.s6_addr[i / 8] & mask)) {
      return false;
    }
  }
  return true;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// True when one NO_PROXY entry (trimmed, lower-case, not empty) covers the request.
bool EntryMatches(std::string entry, const std::string& host, const std::string& port) {
  if (entry == "*") {
    return true;
  }
  if (entry.find('/') != std::string::npos) {
    return InRange(host, entry);
  }
  std::string entry_port;
  if (entry.front() == '[') {  // "[v6]" or "[v6]:port"
    size_t close = entry.find(']');
    if (close == std::string::npos) {
      return false;
    }
    if (entry.size() > close + 2 && entry[close + 1] == ':') {
      entry_port = entry.substr(close + 2);
    }
    // From "[::1]:8080" this leaves "::1", with "8080" already taken as the port.
    entry = entry.substr(1, close - 1);
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    // Exactly one colon means "host:port"; a bare IPv6 address such as "::1" has more and stays
    // whole.
    entry_port = entry.substr(entry.find(':') + 1);
    entry.erase(entry.find(':'));
  }
  bool port_ok = entry_port.empty() || entry_port == port;
  in6_addr entry_ip{};
  // Comparing parsed bytes makes different spellings of one address equal. An address entry is
  // decided here and never reaches the suffix match below.
  if (ParseIp(entry, entry_ip)) {
    in6_addr host_ip{};
    return port_ok && ParseIp(host, host_ip) && std::memcmp(&entry_ip, &host_ip, 16) == 0;
  }
  // "*.example.com" becomes ".example.com", which covers subdomains only.
  if (entry.substr(0, 2) == "*.") {
    entry.erase(0, 1);
  }
  bool match_bare_host = entry.front() != '.';
  if (match_bare_host) {
    // The leading dot keeps the match on a label boundary: "example.com" covers "api.example.com"
    // but not "badexample.com".
    entry.insert(0, ".");
  }
  bool name_ok = EndsWith(host, entry) || (match_bare_host && host == entry.substr(1));
  return name_ok && port_ok;
}

bool Bypassed(const Url& url, std::string_view no_proxy) {
  std::string host = url.Hostname();
  std::string port = url.EffectivePort();
  while (!no_proxy.empty()) {
    size_t comma = std::min(no_proxy.find(','), no_proxy.size());
    std::string entry;
    for (char c : no_proxy.substr(0, comma)) {
      if (!std::isspace(static_cast<unsigned char>(c))) {
        entry += AsciiLower(c);
      }
    }
    // The last entry has no comma after it, so the count is capped at what remains; remove_prefix
    // must not go past the end.
    no_proxy.remove_prefix(std::min(comma + 1, no_proxy.size()));
    if (!entry.empty() && EntryMatches(entry, host, port)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> ProxyFor(const Url& url, const EnvLookup& env) {
  if (IsLoopbackHost(url.Hostname())) {
    return std::string();
  }
  const std::string proxy = url.scheme == "https" ? Lookup(env, "HTTPS_PROXY", "https_proxy")
                                                  : Lookup(env, "HTTP_PROXY", "http_proxy");
  if (proxy.empty()) {
    return std::string();
  }
  // Exceptions are checked before the proxy address is parsed, so a malformed proxy does not fail
  // a request that bypasses it.
  if (const std::string no_proxy = Lookup(env, "NO_PROXY", "no_proxy");
      !no_proxy.empty() && Bypassed(url, no_proxy)) {
    return std::string();
  }
  std::string address = proxy;
  // A bare "host:port" means a plain HTTP proxy.
  if (address.find("://") == std::string::npos) {
    address.insert(0, "http://");
  }
  auto parsed = ParseUrl(address);
  auto invalid = [&proxy](const std::string& reason) {
    return Fail("invalid proxy address " + Quote(MaskPassword(proxy)) + ": " + reason);
  };
  if (!parsed) {
    return invalid(parsed.error().message());
  }
  const std::string& scheme = parsed->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return invalid("unsupported proxy scheme " + Quote(scheme));
  }
  if (parsed->host.empty()) {
    return invalid("no host");
  }
  return address;
}

}  // namespace corvane::client
