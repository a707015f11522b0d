// Short lower-case causes for failed exchanges, worded from libcurl's result codes.
#pragma once

#include <string>
#include <string_view>

#include "client/failure.h"

namespace corvane::client {

/// The cause of a failed exchange: `curl_code` is the CURLcode, `details` libcurl's error
/// buffer (may be empty), `generic` libcurl's fixed text for the code, `os_errno` the last
/// system error of the connection (0 if none).
std::string DescribeFailure(int curl_code, std::string_view details, std::string_view generic,
                            int os_errno, bool via_proxy);

/// The kind of failure that the CURLcode `curl_code` reports (never kLocal, kStatus,
/// kCancelled: those are told apart where they happen).
FailureKind KindOfFailure(int curl_code);

}  // namespace corvane::client
