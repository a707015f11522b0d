// Absolute URLs: a small parser for the forms HTTP requests and redirects use.
#include "client/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/ascii.h"
#include "base/quote.h"

namespace corvane::client {
namespace {

// Splits URLs into their parts, resolves redirect references against a base URL, and classifies
// host names. ParseUrl and ResolveReference both refuse control bytes first, then take the scheme
// off and hand the remainder to ParseHierarchy, which cuts query and fragment away before it reads
// the authority. ResolveReference also fills missing parts from the base, removes dot segments and
// escapes the result, whereas ParseUrl leaves the path and query as written. The has_ flags tell
// an empty part from an absent one, so that ToString can write the URL back. The functions share
// no state.
bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) {
    return true;
  }
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// The length of the scheme at the start of `text` when it is followed by ':', else 0.
size_t SchemeLength(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':') {
      return i;
    }
    if (!IsSchemeChar(text[i], i == 0)) {
      return 0;
    }
  }
  return 0;
}

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // As a signed char, a byte from 0x80 up would be negative and count as a control byte.
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

bool IsHostChar(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x80 || std::isalnum(b)) {
    return true;  // bytes of international names pass
  }
  // strchr also matches the terminating NUL, so this relies on the callers having refused control
  // bytes.
  return std::strchr("-._~!$&'()*+,;=%", c) != nullptr;
}

// Splits "[userinfo@]host[:port]" into `url`; returns the reason on failure.
Result<void> ParseAuthority(std::string_view authority, Url& url) {
  url.has_authority = true;
  // The last '@' ends the userinfo: "a@b@h" has userinfo "a@b" and host "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 address contains colons itself, so its port is looked for only after the ']'.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) {
      return Fail("missing ']' in host");
    }
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      return Fail("invalid port " + Quote(after) + " after host");
    }
    // "[::1]:" has a port that is present but empty; the flag lets ToString keep the colon.
    url.has_port = !after.empty();
    if (!after.empty()) {
      port = after.substr(1);
    }
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    url.has_port = true;
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  bool digits = std::all_of(port.begin(), port.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  // The order protects std::stoul: it sees one to five digits, so it can neither throw nor
  // overflow.
  if (!digits || port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) {
    return Fail("invalid port " + Quote(std::string(":") + std::string(port)) + " after host");
  }
  std::string_view plain = host;
  if (!plain.empty() && plain.front() == '[') {
    // A host that starts with '[' was cut right after its ']', so at least two characters are
    // there to strip.
    plain = plain.substr(1, plain.size() - 2);
  }
  for (char c : plain) {
    // A colon passes only inside brackets. "h:1:80" splits into host "h:1" and port "80" and is
    // refused here.
    if (!IsHostChar(c) && !(host.front() == '[' && c == ':')) {
      return Fail("invalid character " + Quote(std::string(1, c)) + " in host name");
    }
  }
  url.host = std::string(host);
  url.port = std::string(port);
  return {};
}

// Splits "?query#fragment" off the end of `rest` into `url`, leaving the path part in `rest`.
void SplitQueryAndFragment(std::string_view& rest, Url& url) {
  // The fragment goes first because a '?' after '#' belongs to it: "/a#b?c" has no query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.has_fragment = true;
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url.has_query = true;
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
}

// Parses what follows "scheme:" (or a scheme-relative reference starting with "//").
Result<void> ParseHierarchy(std::string_view rest, Url& url) {
  // Must come before the search for '/': in "//h?x=/y" the slash belongs to the query, not to the
  // path.
  SplitQueryAndFragment(rest, url);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    // Without a slash, find returns npos and the authority takes all that is left.
    size_t slash = std::min(rest.find('/'), rest.size());
    if (auto parsed = ParseAuthority(rest.substr(0, slash), url); !parsed) {
      return parsed;
    }
    rest.remove_prefix(slash);
  }
  url.path = std::string(rest);
  return {};
}

// Removes "." and ".." segments as references are resolved on the web.
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  auto drop_last_segment = [&output] {
    size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each round shortens `input` or ends the loop. For "/a/b/../c" the output grows to "/a/b",
  // "/../c" becomes "/c" while "/b" is dropped, and the result is "/a/c". A ".." with nothing left
  // to drop has no effect.
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./" || input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../") {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 so that a segment is moved together with its leading slash.
      size_t end = input.find('/', 1);
      if (end == std::string_view::npos) {
        end = input.size();
      }
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return output;
}

// Percent-encodes the bytes that may not stand on a request line as they are.
std::string EscapeUnsafe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // '%' is not in the set, so existing escapes are not encoded twice: "a b%20c" becomes
    // "a%20b%20c".
    if (b <= 0x20 || b >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Replaces everything after the last slash of the base path: "/a/b" and "c" give "/a/c". With an
// authority and an empty base path the result still needs its leading slash.
std::string Merge(const Url& base, std::string_view path) {
  if (base.has_authority && base.path.empty()) {
    return "/" + std::string(path);
  }
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) {
    return std::string(path);
  }
  return base.path.substr(0, slash + 1) + std::string(path);
}

}  // namespace

// The form for comparing hosts: lower case and without brackets, while `host` keeps the spelling
// of the URL.
std::string Url::Hostname() const {
  std::string_view name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return AsciiLower(name);
}

std::string Url::EffectivePort() const {
  if (!port.empty()) {
    return port;
  }
  if (scheme == "https") {
    return "443";
  }
  if (scheme == "http") {
    return "80";
  }
  return "";
}

std::string Url::ToString() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (has_userinfo) {
      out += userinfo + "@";
    }
    out += host;
    if (has_port) {
      out += ":" + port;
    }
  }
  out += path;
  if (has_query) {
    out += "?" + query;
  }
  if (has_fragment) {
    out += "#" + fragment;
  }
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  auto fail = [text](std::string_view reason) {
    // The message quotes the whole URL, so the password is masked before it gets there.
    return Fail("parse " + Quote(MaskPassword(text)) + ": " + std::string(reason));
  };
  if (HasControlByte(text)) {
    return fail("invalid control character in URL");
  }
  size_t scheme_length = SchemeLength(text);
  if (scheme_length == 0) {
    return fail("missing protocol scheme");
  }
  Url url;
  url.scheme = AsciiLower(text.substr(0, scheme_length));
  if (auto parsed = ParseHierarchy(text.substr(scheme_length + 1), url); !parsed) {
    return fail(parsed.error().message());
  }
  return url;
}

Result<Url> ResolveReference(const Url& base, std::string_view reference) {
  if (HasControlByte(reference)) {
    return Fail("invalid control character in URL");
  }
  Url target;
  // A reference with its own scheme takes nothing from the base, not even when it lacks an
  // authority.
  if (size_t scheme_length = SchemeLength(reference); scheme_length > 0) {
    target.scheme = AsciiLower(reference.substr(0, scheme_length));
    if (auto parsed = ParseHierarchy(reference.substr(scheme_length + 1), target); !parsed) {
      return Fail(parsed.error().message());
    }
    target.path = RemoveDotSegments(target.path);
  } else {
    target.scheme = base.scheme;
    if (auto parsed = ParseHierarchy(reference, target); !parsed) {
      return Fail(parsed.error().message());
    }
    if (target.has_authority) {
      target.path = RemoveDotSegments(target.path);
    } else {
      // The authority is inherited as a whole, userinfo included, so a relative reference keeps
      // the base's credentials.
      target.has_authority = base.has_authority;
      target.has_userinfo = base.has_userinfo;
      target.userinfo = base.userinfo;
      target.host = base.host;
      target.has_port = base.has_port;
      target.port = base.port;
      // Against "/a/b?y", the reference "?x" gives "/a/b?x" and an empty one keeps "?y". The
      // base's fragment is never inherited.
      if (target.path.empty()) {
        target.path = base.path;
        if (!target.has_query) {
          target.has_query = base.has_query;
          target.query = base.query;
        }
      } else {
        std::string path = target.path.front() == '/' ? target.path : Merge(base, target.path);
        target.path = RemoveDotSegments(path);
      }
    }
  }
  target.path = EscapeUnsafe(target.path);
  target.query = EscapeUnsafe(target.query);
  // Without an authority, a path starting with "//" would be written out as one ("http:/..//h"
  // resolves to the path "//h"); "/." in front keeps it a path that means the same.
  if (!target.has_authority && target.path.starts_with("//")) {
    target.path.insert(0, "/.");
  }
  return target;
}

std::string MaskPassword(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) {
    return std::string(url);
  }
  start += 3;
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // Searching for the last '@' before the path, as ParseAuthority does, masks a password that
  // contains '@' completely.
  size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) {
    return std::string(url);
  }
  size_t colon = url.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) {
    return std::string(url);
  }
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

bool IsIPAddress(std::string_view hostname) {
  if (hostname.find_first_of(":%") != std::string_view::npos) {
    return true;  // IPv6
  }
  // IPv4 in every form the resolver reads as an address (127.1, 0x7f.0.0.1, 2130706433), with
  // a final dot or not.
  if (hostname.ends_with('.')) {
    hostname.remove_suffix(1);
  }
  in_addr v4{};
  return !hostname.empty() && inet_aton(std::string(hostname).c_str(), &v4) != 0;
}

// Compares bytes as they are, so both names should come in the lower-case form that Hostname()
// returns.
bool IsDomainOrSubdomain(std::string_view host, std::string_view parent) {
  if (host == parent) {
    return true;
  }
  // An IP address has no subdomains: evil.127.0.0.1 is a name anyone may register.
  if (IsIPAddress(host) || IsIPAddress(parent)) {
    return false;
  }
  // The dot must stand right before the suffix: "api.example.com" has it at 15 - 11 - 1 = 3, while
  // "badexample.com" has 'd' at 2 and fails. The size test keeps that index from wrapping.
  return host.size() > parent.size() && host.substr(host.size() - parent.size()) == parent &&
         host[host.size() - parent.size() - 1] == '.';
}

bool IsLoopbackHost(std::string_view hostname) {
  std::string name = AsciiLower(hostname);
  if (name == "localhost") {
    return true;
  }
  in_addr v4{};
  // inet_pton takes only the full dotted form, so "127.1" is not loopback here although
  // IsIPAddress accepts it as an address.
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) {
      return true;
    }
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace corvane::client
