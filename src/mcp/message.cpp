// Decoding requests and encoding replies on the raw-span JSON reader.
#include "mcp/message.h"

#include "base/unicode.h"
#include "json/json.h"

namespace corvane::mcp {
namespace {

// Turns one line into a message or a rejection, and builds the replies around raw JSON pieces.
// DecodeMessage checks the encoding, then the syntax, then the members, each step relying on the
// one before. It reads the id ahead of the other members so that later rejections can carry it.
// Ids and params stay undecoded views into the line, and the reply builders paste the id back as
// it was written.
bool IsInteger(std::string_view raw) {
  size_t i = raw.starts_with('-') ? 1 : 0;
  // Without this check the loop would not run for "-" or an empty text, and both would pass as
  // integers.
  if (i == raw.size()) {
    return false;
  }
  for (; i < raw.size(); ++i) {
    if (raw[i] < '0' || raw[i] > '9') {
      return false;
    }
  }
  return true;
}

Decoded Reject(ErrorCode code, std::string message, std::string_view id = kNullID) {
  return {.message = std::nullopt,
          .rejection = Rejection{.code = code, .message = std::move(message), .id = id}};
}

Decoded Ignore(std::string message) {
  return {.message = std::nullopt,
          .rejection = Rejection{.code = ErrorCode::kInvalidRequest,
                                 .message = std::move(message),
                                 .isNotification = true}};
}

}  // namespace

const std::string_view* Member(const json::Object& object, std::string_view key) {
  const auto& members = object.members();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) {
      return &it->value;
    }
  }
  return nullptr;
}

Decoded DecodeMessage(std::string_view line) {
  // A JSON-RPC message is UTF-8, and so is every reply: one that is not is no message at all,
  // whatever its id, which is then never echoed.
  if (!unicode::IsValidUTF8(line)) {
    return Reject(ErrorCode::kParseError, "parse error: the line is not valid UTF-8");
  }
  if (!json::Valid(line)) {
    return Reject(ErrorCode::kParseError, "parse error: the line is not one JSON value");
  }
  Result<json::Object> object = json::DecodeObject(line);
  // A bare null can decode without an error, so it is turned away separately.
  if (!object || object->is_null()) {
    bool batch = line.find_first_not_of(" \t\r\n") != std::string_view::npos &&
                 line[line.find_first_not_of(" \t\r\n")] == '[';
    return Reject(ErrorCode::kInvalidRequest, batch ? "invalid request: batches are not supported"
                                                    : "invalid request: not a JSON object");
  }
  std::string_view id = kNullID;
  const std::string_view* raw_id = Member(*object, "id");
  if (raw_id != nullptr) {
    // The line is known to be valid JSON, so an opening quote is enough to prove a string. 1.5,
    // 1e3 and null are refused, and answered under the null id.
    if (!raw_id->starts_with('"') && !IsInteger(*raw_id)) {
      return Reject(ErrorCode::kInvalidRequest,
                    "invalid request: \"id\" must be a string or an integer");
    }
    id = *raw_id;
  }
  const std::string_view* version = Member(*object, "jsonrpc");
  // The raw text is compared, quotes included, so the number 2.0 does not match.
  if (version == nullptr || *version != "\"2.0\"") {
    return Reject(ErrorCode::kInvalidRequest, "invalid request: \"jsonrpc\" must be \"2.0\"", id);
  }
  const std::string_view* method = Member(*object, "method");
  if (method == nullptr) {
    if (Member(*object, "result") != nullptr || Member(*object, "error") != nullptr) {
      return Ignore("a reply to a request the server never sent");
    }
    return Reject(ErrorCode::kInvalidRequest, "invalid request: no \"method\"", id);
  }
  if (!method->starts_with('"')) {
    return Reject(ErrorCode::kInvalidRequest, "invalid request: \"method\" must be a string", id);
  }
  Message message;
  message.method = json::DecodeString(*method, "method").value_or("");
  if (const std::string_view* params = Member(*object, "params"); params != nullptr) {
    if (!params->starts_with('{')) {
      // A notification may not be answered, not even with an error.
      if (raw_id == nullptr) {
        return Ignore("a notification whose \"params\" is not an object");
      }
      // JSON-RPC allows an array for params, so that form is well made but unusable here; a number
      // or a string breaks the request's own form.
      return Reject(
          params->starts_with('[') ? ErrorCode::kInvalidParams : ErrorCode::kInvalidRequest,
          "invalid params: \"params\" must be an object", id);
    }
    message.params = *params;
  }
  // Here id is "null" if the line had none; copying it regardless would turn a notification into a
  // request.
  if (raw_id != nullptr) {
    message.id = id;
  }
  return {.message = std::move(message), .rejection = std::nullopt};
}

std::string ResultReplyStart(std::string_view id) {
  std::string start = R"({"jsonrpc":"2.0","id":)";
  start += id;
  start += R"(,"result":)";
  return start;
}

std::string ResultReply(std::string_view id, std::string_view result) {
  std::string reply;
  reply.reserve(result.size() + id.size() + 32);
  reply += ResultReplyStart(id);
  reply += result;
  reply += '}';
  return reply;
}

std::string ErrorReply(std::string_view id, ErrorCode code, std::string_view message) {
  std::string reply = R"({"jsonrpc":"2.0","id":)";
  reply += id;
  reply += R"(,"error":{"code":)";
  reply += std::to_string(static_cast<int64_t>(code));
  reply += R"(,"message":)";
  // Unlike the id, the message is plain text: encoding adds its quotes and escapes line breaks,
  // which keeps the reply on one line.
  json::EncodeString(reply, message);
  reply += "}}";
  return reply;
}

}  // namespace corvane::mcp
