// Building the API error of a reply whose status lies outside 200-299, or of a 2xx reply that is
// not the JSON it should be.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace corvane::client {

/// The APIError for a reply with `status` and `body`. Code and Message come from the error body
/// {"error":{"code":...,"message":...}}; both stay empty when the body is not such an object
/// (empty, not JSON, or a member of another type), even if part of it was well formed.
APIError parseAPIError(int64_t status, std::string body);

/// The failure of a 2xx reply with `status` whose body is not JSON: an APIError of that status
/// with the message "the reply is not JSON" and an empty Body, so that the envelope names the
/// status.
Error NotJSONReply(int64_t status);

/// Fails with NotJSONReply, for a 2xx reply with `status`, when `body` is neither exactly one JSON
/// value nor only white space. A failure reported as a success would hand a captive portal's page
/// or a document cut short to a script as a result.
Result<void> CheckJSONReply(std::string_view body, int64_t status);

/// Whether `status` lies in 200-299.
inline bool IsSuccess(long status) { return status >= 200 && status <= 299; }

/// The failure of a reply whose status lies outside 200-299: the APIError of its body.
inline Error StatusError(long status, std::string body) {
  return Error(parseAPIError(status, std::move(body)));
}

}  // namespace corvane::client
