// JSON-RPC 2.0 messages of the MCP server: one incoming line decoded into a request or a
// notification, and the replies encoded as single lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/decode.h"

namespace corvane::mcp {

/// The JSON-RPC error codes the server answers with.
enum class ErrorCode : int64_t {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
};

/// The raw id that stands in a reply when the request's own id could not be read.
inline constexpr std::string_view kNullID = "null";

/// A decoded message. Its views point into the line it was decoded from.
struct Message {
  /// The raw JSON of the id (a string or an integer), or nothing for a notification.
  std::optional<std::string_view> id;
  std::string method;
  /// The raw JSON object of the params, or "{}" when the message had none.
  std::string_view params = "{}";
};

/// Why a line is not a message the server can act on, with the id to answer under.
struct Rejection {
  ErrorCode code;
  std::string message;
  std::string_view id = kNullID;  ///< the request's id when it could be read
  bool isNotification = false;    ///< true when no reply may be sent (no id, or a reply)
};

/// Either a message or the reason it was rejected.
struct Decoded {
  std::optional<Message> message;
  std::optional<Rejection> rejection;
};

/// Decodes one line: a JSON object with "jsonrpc": "2.0", a string "method", an optional
/// "params" object and an optional "id" (a string or an integer). Never fails: a line that is
/// not UTF-8 or not JSON is a parse error (answered with the id null), a batch or anything else
/// malformed an invalid request, and a reply from the client (no method, a result or error) a
/// rejection without an answer.
Decoded DecodeMessage(std::string_view line);

/// The raw value of the member named exactly `key` (the last one when repeated), or nullptr.
const std::string_view* Member(const json::Object& object, std::string_view key);

/// {"jsonrpc":"2.0","id":<id>,"result":<result>} where `result` is raw JSON.
std::string ResultReply(std::string_view id, std::string_view result);

/// What ResultReply(id, result) writes before `result` (after it comes only "}"), for a reply
/// whose result is written in place rather than copied in.
std::string ResultReplyStart(std::string_view id);

/// {"jsonrpc":"2.0","id":<id>,"error":{"code":<code>,"message":<message>}}.
std::string ErrorReply(std::string_view id, ErrorCode code, std::string_view message);

}  // namespace corvane::mcp
