// The token page: a small HTML page where a person makes an API key for the command line.
//
// The page is opened in a browser, which has no API key, so it cannot ask for one. It is kept
// safe instead by where it answers: keys are made only for visitors on this machine (a
// loopback peer), and, when the emulator listens on loopback, only for requests that name a
// loopback host, so that a web page whose name was re-pointed at 127.0.0.1 cannot read a key.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "base/ascii.h"
#include "emulator/http_reply.h"
#include "emulator/routes.h"
#include "emulator/text.h"

namespace corvane::emulator {

namespace {

constexpr size_t kNameLimit = 100;

// An IPv4 address in 127.0.0.0/8, ::1, or an IPv4-mapped IPv6 form of the former.
bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
    return false;
  }
  if (IN6_IS_ADDR_LOOPBACK(&v6)) {
    return true;
  }
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The host part of a Host header value: "[::1]:8080" gives "::1", "localhost:80" "localhost".
std::string HostName(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    return std::string(host.substr(1, host.find(']') - 1));
  }
  return AsciiLower(host.substr(0, host.find(':')));
}

bool IsLoopbackHost(const httplib::Request& request) {
  std::string host = HostName(request.get_header_value("Host"));
  return host == "localhost" || IsLoopbackAddress(host);
}

// At most kNameLimit bytes, cut before a character, not inside one.
std::string KeyName(const httplib::Request& request) {
  std::string name(TrimBlanks(request.get_param_value("name")));
  if (name.empty()) {
    return "API key";
  }
  if (name.size() > kNameLimit) {
    size_t cut = kNameLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    name.resize(cut);
  }
  return name;
}

std::string Page(std::string_view title, std::string_view content) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         std::string(title) +
         " - Corvane emulator</title>\n<style>body{font-family:system-ui,sans-serif;"
         "max-width:40em;margin:3em auto;padding:0 1em;line-height:1.5}code{display:block;"
         "padding:.8em;background:#f2f2f2;border-radius:4px;word-break:break-all;"
         "user-select:all}</style>\n</head>\n<body>\n<h1>" +
         std::string(title) + "</h1>\n" + std::string(content) + "</body>\n</html>\n";
}

void SendPage(httplib::Response& response, int status, std::string_view title,
              std::string_view content) {
  response.status = status;
  // The page may show a secret: never keep it, frame it, or let it load anything else.
  response.set_header("Cache-Control", "no-store");
  response.set_header("Content-Security-Policy",
                      "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                      "frame-ancestors 'none'");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(Page(title, content), "text/html; charset=utf-8");
}

std::string Form() {
  return "<p>Make an API key for the command line of this emulator.</p>\n"
         "<form method=\"get\" action=\"/personal-tokens\">\n"
         "<input type=\"hidden\" name=\"autoCreate\" value=\"true\">\n"
         "<label>Name <input name=\"name\" value=\"Corvane CLI\" maxlength=\"100\"></label>\n"
         "<button type=\"submit\">Create API key</button>\n</form>\n";
}

}  // namespace

void HandleTokenPage(Context& context, const httplib::Request& request,
                     httplib::Response& response) {
  bool loopback_server =
      IsLoopbackAddress(context.options.host) || AsciiLower(context.options.host) == "localhost";
  if (loopback_server && !IsLoopbackHost(request)) {
    return SendPage(response, 403, "Not available",
                    "<p>This page answers only under a loopback address such as "
                    "127.0.0.1 or localhost.</p>\n");
  }
  if (request.get_param_value("autoCreate") != "true") {
    return SendPage(response, 200, "Personal API keys", Form());
  }
  if (!IsLoopbackAddress(request.remote_addr)) {
    return SendPage(response, 403, "Not available",
                    "<p>API keys can be made on this page only from the machine the emulator "
                    "runs on.</p>\n");
  }
  std::string name = KeyName(request);
  std::string key = context.store.CreateKey(name);
  SendPage(response, 200, "Your new API key",
           "<p>A new API key named <strong>" + HtmlEscape(name) +
               "</strong> was made. Copy it now and paste it where the command line asks for "
               "it; this page will not show it again.</p>\n<code id=\"api-key\">" +
               HtmlEscape(key) + "</code>\n");
}

}  // namespace corvane::emulator
