// Failure documents: what the service said, or what went wrong here, in one shape.
#include "mcp/failure.h"

#include <cstdint>

#include "json/json.h"

namespace corvane::mcp {
namespace {

// Both strings are encoded here, so callers pass plain text. An attempts value of 0 or 1 adds no
// member; 3 adds "attempts":3.
std::string Document(int64_t status, std::string_view code, std::string_view message,
                     int attempts = 0) {
  std::string out = R"({"error":{"status":)" + std::to_string(status) + R"(,"code":)";
  json::EncodeString(out, code);
  out += R"(,"message":)";
  json::EncodeString(out, message);
  if (attempts > 1) {
    out += R"(,"attempts":)" + std::to_string(attempts);
  }
  out += "}}";
  return out;
}

}  // namespace

// An APIError's empty code or message is replaced separately, so a reply with only a message keeps
// it beside kServiceError.
std::string FailureDocument(const Error& error, int attempts) {
  if (const APIError* api = FindAPIError(error); api != nullptr) {
    return Document(api->StatusCode, api->Code.empty() ? kServiceError : api->Code,
                    api->Message.empty() ? api->Error() : api->Message, attempts);
  }
  return Document(0, kLocalError, error.message(), attempts);
}

// Leaves attempts at its default of 0, so the document never has that member.
std::string ArgumentFailure(std::string_view message) {
  return Document(0, kInvalidArguments, message);
}

}  // namespace corvane::mcp
