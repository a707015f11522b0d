// Replies of the emulator: JSON bodies, the error body, compression, and request helpers.
#include "emulator/http_reply.h"

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "emulator/gzip.h"
#include "emulator/text.h"

namespace corvane::emulator {

namespace {

// Smaller bodies fit in a packet or two anyway; compressing them costs more than it saves.
constexpr size_t kGzipThreshold = 1024;

}  // namespace

std::string ErrorBody(std::string_view code, std::string_view message) {
  nlohmann::ordered_json body = {{"error", {{"code", code}, {"message", message}}}};
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw. Messages can carry text from the client, such as the part name that StartPart puts into
  // its error.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string_view CodeForStatus(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 413:
      return "payload_too_large";
    case 414:
      return "uri_too_long";
    case 415:
      return "unsupported_media_type";
    case 416:
      return "range_not_satisfiable";
    case 422:
      return "validation_error";
    default:
      // Statuses without a case fall back by class: 503 gives "internal_error", 429 gives
      // "request_failed".
      return status >= 500 ? "internal_error" : "request_failed";
  }
}

namespace {

// Whether the parameters of one Accept-Encoding item give it the weight zero ("q=0", "q=0.0").
bool WeighsZero(std::string_view params) {
  // Lowercasing first lets "Q=0" count the same as "q=0".
  std::string lower = AsciiLower(params);
  size_t q = lower.find("q=");
  if (q == std::string::npos) {
    return false;
  }
  std::string_view value = TrimBlanks(std::string_view(lower).substr(q + 2));
  // Cuts off any later parameter, so "q=0.0;x=1" leaves "0.0". Without a ';', find returns npos
  // and substr keeps the whole value.
  value = value.substr(0, value.find(';'));
  return OnlyChars(TrimBlanks(value), "0.");
}

}  // namespace

bool AcceptsGzip(const httplib::Request& request) {
  std::string header = request.get_header_value("Accept-Encoding");
  std::string_view rest = header;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = TrimBlanks(rest.substr(0, comma));
    // The last item has no comma; emptying the rest is what ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t semicolon = item.find(';');
    std::string coding = AsciiLower(TrimBlanks(item.substr(0, semicolon)));
    bool zero = semicolon != std::string_view::npos && WeighsZero(item.substr(semicolon + 1));
    if ((coding == "gzip" || coding == "*") && !zero) {
      return true;
    }
  }
  return false;
}

void SendJson(const httplib::Request& request, httplib::Response& response, int status,
              std::string body, bool gzip) {
  response.status = status;
  if (gzip && body.size() >= kGzipThreshold && AcceptsGzip(request)) {
    std::string compressed;
    // The body is replaced only after compression succeeds. If zlib fails, the untouched JSON goes
    // out without a Content-Encoding header.
    if (GzipCompress(body, compressed)) {
      response.set_header("Content-Encoding", "gzip");
      body = std::move(compressed);
    }
  }
  // Set on uncompressed replies too, because the same request with another Accept-Encoding could
  // get different bytes, and a cache must keep the two apart.
  response.set_header("Vary", "Accept-Encoding");
  response.body = std::move(body);
  response.set_header("Content-Type", kJsonType);
}

void SendError(httplib::Response& response, const APIError& error) {
  SendError(response, static_cast<int>(error.StatusCode), error.Code, error.Message);
}

void SendError(httplib::Response& response, int status, std::string_view code,
               std::string_view message) {
  response.status = status;
  response.set_content(ErrorBody(code, message), kJsonType);
}

bool HasBody(const httplib::Request& request) {
  if (request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) {
    return true;
  }
  std::string length = request.get_header_value("Content-Length");
  // Looks for a digit other than '0' instead of parsing, so "0" and "000" mean no body and a huge
  // length cannot overflow.
  return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

void CloseAfterReply(httplib::Response& response) { response.set_header("Connection", "close"); }

std::optional<std::vector<std::string>> PathSegments(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty() || path[0] != '/') {
    return std::nullopt;
  }
  std::vector<std::string> segments;
  size_t start = 1;
  for (;;) {
    size_t slash = path.find('/', start);
    // Splitting comes before decoding, so an escaped slash stays inside its segment: "/a/b%2Fc"
    // gives "a" and "b/c". For the last segment slash is npos, and substr clamps the oversized
    // count to the end of the path.
    std::optional<std::string> segment = PercentDecode(path.substr(start, slash - start));
    if (!segment) {
      return std::nullopt;
    }
    // Empty segments are kept: "/" gives one empty segment, and "/a/" gives "a" and an empty one.
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return segments;
}

}  // namespace corvane::emulator
