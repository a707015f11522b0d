// The one shape of every failed tool call: {"error":{"status","code","message"}}.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::mcp {

/// The code of a call refused for its arguments, before anything reached the service.
inline constexpr std::string_view kInvalidArguments = "invalid_arguments";
/// The code of a failure without a reply from the service (configuration, files root, network).
inline constexpr std::string_view kLocalError = "local_error";
/// The code of a service reply outside 200-299 that named no code of its own.
inline constexpr std::string_view kServiceError = "service_error";

/// How the server's instructions describe a failure; true of every FailureDocument.
inline constexpr std::string_view kFailureDescription =
    "A failed call returns isError with {\"error\":{\"status\":<HTTP status, 0 when the service "
    "gave no reply>,\"code\":<the service's error code, or invalid_arguments when an argument is "
    "wrong, or local_error>,\"message\":<what went wrong>}}, with \"attempts\" when a request "
    "was tried more than once (a busy service is tried again, up to 3 times in all).";

/// The failure document of `error`: the service's status and code when an APIError is in its
/// chain, else status 0 and kLocalError; with "attempts" when the call's requests were tried
/// `attempts` times in all, more than once.
std::string FailureDocument(const Error& error, int attempts = 0);

/// The failure document of a call whose arguments were refused with `message`.
std::string ArgumentFailure(std::string_view message);

}  // namespace corvane::mcp
