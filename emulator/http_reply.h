// Replies of the emulator: JSON bodies, the error body, compression, and request helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "base/error.h"

namespace corvane::emulator {

/// The content type of every JSON reply. The charset parameter is there on purpose: the HTTP
/// library compresses bodies of exactly "application/json" by itself (with brotli, at its
/// slowest level, when a client asks for it), and the emulator decides on compression itself.
inline constexpr const char* kJsonType = "application/json; charset=utf-8";

/// {"error":{"code":...,"message":...}}.
std::string ErrorBody(std::string_view code, std::string_view message);

/// The error code that goes with an HTTP status in replies the emulator did not word itself.
std::string_view CodeForStatus(int status);

/// Whether the request's Accept-Encoding allows a gzip-compressed reply.
bool AcceptsGzip(const httplib::Request& request);

/// Sends `body` as JSON with `status`; gzip-compressed when `gzip` is on, the client accepts
/// it and the body is large enough to gain from it.
void SendJson(const httplib::Request& request, httplib::Response& response, int status,
              std::string body, bool gzip);

/// Sends the error body of `error` with its status.
void SendError(httplib::Response& response, const APIError& error);

/// Sends an error body with `status`, `code` and `message`.
void SendError(httplib::Response& response, int status, std::string_view code,
               std::string_view message);

/// Whether the request carries a body (a length above zero, or chunks).
bool HasBody(const httplib::Request& request);

/// Asks the server to close the connection after this reply: used when a request body was left
/// unread, so that its bytes are never taken for the next request.
void CloseAfterReply(httplib::Response& response);

/// The path of a request target (before any "?") split at "/" into percent-decoded segments,
/// without the leading "/". Nullopt when the target does not start with "/" or holds a broken
/// percent escape.
std::optional<std::vector<std::string>> PathSegments(std::string_view target);

}  // namespace corvane::emulator
