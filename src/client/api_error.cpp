// The API error of a failed reply, with code and message read from the service's error body.
#include "client/api_error.h"

#include <utility>

#include "base/unicode.h"
#include "json/decode.h"
#include "json/json.h"

namespace corvane::client {
namespace {

// Both members start empty, and a member that the error object lacks stays that way.
struct ErrorBody {
  std::string code;
  std::string message;
};

// Returns owned strings, so nothing in the result points into `body`. A wrong type in either
// member fails the whole decoding, even when the other was read already.
Result<ErrorBody> DecodeErrorBody(std::string_view body) {
  auto outer = json::DecodeObject(body);
  if (!outer) {
    return Fail(outer.error());
  }
  ErrorBody decoded;
  const std::string_view* error = outer->Find("error");
  // An object without "error" counts as decoded, with both members empty.
  if (error == nullptr) {
    return decoded;
  }
  auto inner = json::DecodeObject(*error);
  if (!inner) {
    return Fail(inner.error());
  }
  if (const std::string_view* code = inner->Find("code")) {
    auto text = json::DecodeString(*code, "error.code");
    if (!text) {
      return Fail(text.error());
    }
    decoded.code = std::move(*text);
  }
  if (const std::string_view* message = inner->Find("message")) {
    auto text = json::DecodeString(*message, "error.message");
    if (!text) {
      return Fail(text.error());
    }
    decoded.message = std::move(*text);
  }
  return decoded;
}

}  // namespace

APIError parseAPIError(int64_t status, std::string body) {
  APIError api;
  api.StatusCode = status;
  // A decoding failure is dropped here, because the status and the raw body still describe the
  // reply. Decoding reads `body` through a view, so it must come before the move into Body below.
  if (auto decoded = DecodeErrorBody(body)) {
    api.Code = std::move(decoded->code);
    api.Message = std::move(decoded->message);
  }
  api.Body = std::move(body);
  return api;
}

Error NotJSONReply(int64_t status) {
  APIError api;
  api.StatusCode = status;
  api.Message = "the reply is not JSON";
  return Error(std::move(api));
}

Result<void> CheckJSONReply(std::string_view body, int64_t status) {
  // White space is accepted first, since an empty body is not valid JSON.
  if (unicode::TrimSpace(body).empty() || json::Valid(body)) {
    return {};
  }
  return Fail(NotJSONReply(status));
}

}  // namespace corvane::client
