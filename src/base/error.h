// Error values: a message, an optional wrapped cause, and the API failure they may carry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

/// The service's answer to a request whose status lies outside 200-299.
struct APIError {
  int64_t StatusCode = 0;
  std::string Code;     ///< machine-readable code from the error body, or empty
  std::string Message;  ///< human-readable message from the error body, or empty
  std::string Body;     ///< the whole reply body as received, possibly empty or not JSON

  /// "<Message> (HTTP <status>)", or "request failed (HTTP <status>)" without a message.
  std::string Error() const;
};

/// A failure travelling up as a value. Wrapping keeps the cause reachable, so that the error
/// printer can find an APIError however deep it sits in the chain.
class Error {
 public:
  /// A plain failure with its (lower-case, unpunctuated) message.
  explicit Error(std::string message);
  /// A failure that is the service's API error; its message is `api.Error()`.
  explicit Error(APIError api);

  /// A new error whose message is `message` and whose cause is `cause`. The message already
  /// contains whatever of the cause's text should show (the `%w` of a format).
  static Error Wrap(std::string message, Error cause);

  const std::string& message() const { return message_; }
  /// The wrapped cause, or nullptr.
  const Error* cause() const { return cause_.get(); }
  /// The API error this error itself is, or nullptr (wrapping errors return nullptr here).
  const APIError* api() const { return api_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const APIError> api_;
};

/// The first APIError in `error` or the chain of causes it wraps, or nullptr.
const APIError* FindAPIError(const Error& error);

}  // namespace corvane
