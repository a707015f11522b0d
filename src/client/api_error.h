// Building the API error of a reply whose status lies outside 200-299.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"

namespace corvane::client {

/// The APIError for a reply with `status` and `body`. Code and Message come from the error body
/// {"error":{"code":...,"message":...}}; both stay empty when the body is not such an object
/// (empty, not JSON, or a member of another type), even if part of it was well formed.
APIError parseAPIError(int64_t status, std::string body);

/// Whether `status` lies in 200-299.
inline bool IsSuccess(long status) { return status >= 200 && status <= 299; }

/// The failure of a reply whose status lies outside 200-299: the APIError of its body.
inline Error StatusError(long status, std::string body) {
  return Error(parseAPIError(status, std::move(body)));
}

}  // namespace corvane::client
