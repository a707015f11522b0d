// libFuzzer target for the URLs we read: the base URL and redirect targets (ParseUrl,
// ResolveReference, MaskPassword, the host checks) and the instance argument (Normalize). The
// input is a URL; when it holds a newline, the text before it is also a base and the text after
// it a Location value resolved against that base.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/quote.h"
#include "client/url.h"
#include "config/normalize.h"
#include "fuzz_support.h"

namespace {

using namespace corvane;
using namespace corvane::client;
using fuzz::Check;

// The has_ flags count as well as the texts, so a query that is present but empty ("h?") differs
// from no query at all ("h").
bool SameParts(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.has_authority == b.has_authority &&
         a.has_userinfo == b.has_userinfo && a.userinfo == b.userinfo && a.host == b.host &&
         a.has_port == b.has_port && a.port == b.port && a.path == b.path &&
         a.has_query == b.has_query && a.query == b.query && a.has_fragment == b.has_fragment &&
         a.fragment == b.fragment;
}

// Empty text gives true, which lets CheckShape pass a URL without a port.
bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts every parsed URL has, whatever it was parsed from.
void CheckShape(const Url& url) {
  Check(!url.scheme.empty() && AsciiLower(url.scheme) == url.scheme, "scheme is lower case");
  // The reverse is not asked for: an authority may have an empty host.
  Check(url.has_authority ||
            (!url.has_userinfo && url.host.empty() && !url.has_port && url.port.empty()),
        "only an authority has user, host and port");
  // The order matters: std::stoul runs only on one to five digits, so it can neither throw nor
  // overflow. "99999" gets that far and then fails the limit. A colon with nothing after it is
  // allowed, as has_port with an empty port.
  Check((url.has_port || url.port.empty()) && url.port.size() <= 5 && IsDigits(url.port) &&
            (url.port.empty() || std::stoul(url.port) <= 65535),
        "port is a number up to 65535");
  Check(url.host.find_first_of("/?#@") == std::string::npos, "host holds no delimiter");
  // '@' is refused in the host but not here, so userinfo may hold one.
  Check(url.userinfo.find_first_of("/?#") == std::string::npos, "userinfo holds no delimiter");
  Check(url.path.find_first_of("?#") == std::string::npos, "path holds no ? or #");
  Check(url.query.find('#') == std::string::npos, "query holds no #");
  Check(url.Hostname() == AsciiLower(url.Hostname()), "hostname is lower case");
  // Without the slash, ToString would run host and path together, and "h" with "b" would read back
  // as the host "hb".
  Check(!url.has_authority || url.path.empty() || url.path[0] == '/',
        "a path after an authority starts with /");
  Check(IsDomainOrSubdomain(url.Hostname(), url.Hostname()), "a host is its own domain");
  if (!IsIPAddress(url.Hostname())) {
    Check(IsDomainOrSubdomain("a." + url.Hostname(), url.Hostname()), "subdomains are inside");
  }
  // "xexample.com" ends in "example.com" but not at a dot, so a plain suffix match would fail
  // here. Two hosts are excepted: an empty one, and one such as ".b", where "x.b" does have a
  // label of its own in front.
  Check(!IsDomainOrSubdomain("x" + url.Hostname(), url.Hostname()) || url.Hostname().empty() ||
            url.Hostname().front() == '.',
        "a name with more letters in front is not a subdomain");
  (void)IsLoopbackHost(url.Hostname());
}

void CheckParse(std::string_view text) {
  Result<Url> url = ParseUrl(text);
  fuzz::DiffLine("url", {text, url ? "1" : "0", url ? url->scheme : "", url ? url->userinfo : "",
                         url ? url->host : "", url ? url->port : "", url ? url->path : "",
                         url ? url->query : "", url ? url->fragment : ""});
  // Computed before the result is looked at, because a failed parse must quote the masked text
  // too.
  const std::string masked = MaskPassword(text);
  Check(MaskPassword(masked) == masked, "masking twice changes nothing more");
  if (!url) {
    Check(url.error().message().starts_with("parse " + Quote(masked) + ": "),
          "failures name the masked URL");
    return;
  }
  CheckShape(*url);
  std::string written = url->ToString();
  Check(
      written.size() == text.size() &&
          EqualsNoCase(written.substr(0, url->scheme.size()), text.substr(0, url->scheme.size())) &&
          std::string_view(written).substr(url->scheme.size()) == text.substr(url->scheme.size()),
      "writing back gives the bytes parsed (scheme in lower case)");
  Result<Url> again = ParseUrl(written);
  Check(again && SameParts(*again, *url), "what was written parses to the same parts");

  // The first colon ends the user name, so "u:p:q" is expected to become "u:xxxxx", and so is "u:"
  // with its empty password.
  size_t colon = url->userinfo.find(':');
  if (url->has_userinfo && colon != std::string::npos) {
    Url expected = *url;
    expected.userinfo = url->userinfo.substr(0, colon) + ":xxxxx";
    Result<Url> hidden = ParseUrl(masked);
    Check(hidden && SameParts(*hidden, expected) && hidden->scheme == url->scheme,
          "masking replaces exactly the password");
  } else if (url->has_authority) {  // (a path holding "://u:p@" is masked too, to be safe)
    Check(masked == text, "a URL without a password is not masked");
  }
}

// Only whole segments count: "/a/../b" has one, "/a..b" and "/..." do not.
bool HasDotSegment(std::string_view path) {
  for (std::string_view segment : fuzz::SplitFields(path, '/')) {
    if (segment == "." || segment == "..") return true;
  }
  return false;
}

void CheckResolve(std::string_view base_text, std::string_view reference) {
  Result<Url> base = ParseUrl(base_text);
  if (!base) return;
  Result<Url> target = ResolveReference(*base, reference);
  fuzz::DiffLine("resolve",
                 {base_text, reference, target ? "1" : "0", target ? target->ToString() : ""});
  if (!target) return;
  CheckShape(*target);
  // The fragment is left out because it is not sent in a request. The range 0x21 to 0x7e shuts out
  // spaces, line breaks and other control bytes, and everything from 0x80 up.
  for (char c : target->path + target->query) {
    auto b = static_cast<unsigned char>(c);
    Check(b > 0x20 && b < 0x7f, "resolved path and query are escaped for the request line");
  }
  // Only a reference without a path keeps the base's path as it was.
  if (!reference.substr(0, reference.find_first_of("?#")).empty()) {
    std::string_view path = target->path;
    // Without an authority, a path "//x" would read back as the host x, so it is written "/.//x".
    // Dropping two characters leaves "//x", and the guarding "." is not taken for a leftover dot
    // segment.
    if (!target->has_authority && path.starts_with("/.//")) path.remove_prefix(2);  // kept a path
    Check(!HasDotSegment(path), "dot segments are removed");
  }
  Result<Url> reparsed = ParseUrl(target->ToString());
  Check(reparsed && SameParts(*reparsed, *target), "a resolved URL parses back to itself");
  if (!target->has_authority) return;
  if (!reference.starts_with("//") && reference.find("://") == std::string_view::npos) {
    Check(target->host == base->host && target->port == base->port,
          "a reference without authority stays on the base host");
  }
}

void CheckNormalize(std::string_view argument) {
  Result<config::Normalized> normalized = config::Normalize(argument);
  if (!normalized) {
    const std::string& message = normalized.error().message();
    Check(message == "empty instance" || message == "invalid instance " + Quote(argument),
          "Normalize fails with one of its two messages");
    return;
  }
  const std::string& name = normalized->name;
  const std::string& base_url = normalized->base_url;
  Check(!name.empty(), "an instance has a name");
  Check(name.find('/') == std::string::npos, "the name holds no /");
  size_t sep = base_url.find("://");
  Check(sep != std::string::npos && sep > 0, "the base URL has a scheme and an authority");
  std::string_view authority = std::string_view(base_url).substr(sep + 3);
  Check(!authority.empty() && authority.find_first_of("/?#") == std::string_view::npos,
        "the base URL has a host and no path, query or fragment");
  // A base URL that is no URL (from an argument such as "a b") fails at the first request.
  if (Result<Url> url = ParseUrl(base_url)) {
    Check(url->has_authority && url->path.empty() && !url->has_query && !url->has_fragment,
          "the base URL parses to an authority alone");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParse(text);
  CheckNormalize(text);
  if (size_t newline = text.find('\n'); newline != std::string_view::npos) {
    CheckResolve(text.substr(0, newline), text.substr(newline + 1));
  }
  return 0;
}
