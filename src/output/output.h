// Result printing, the error envelope and the mapping from failures to exit codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/writer.h"

namespace corvane::output {

/// Pretty-prints `document` (two-space indentation) followed by "\n" in a single write. A
/// document of only white space prints nothing; one that is not exactly one JSON value is
/// written unchanged followed by "\n". Returns the write's error.
Result<void> JSON(Writer& out, std::string_view document);

/// Writes the failure to `out` (the service's JSON error body, or the envelope) and returns the
/// exit code: 3 for 401/403, 4 for 404, 5 for 400/422, 1 otherwise. Write errors are ignored.
int EmitError(Writer& out, const Error& error);

/// Writes {"error":{"status":..,"code":..,"message":..}} indented, leaving out a zero status and
/// an empty code. Write errors are ignored.
void writeEnvelope(Writer& out, int64_t status, std::string_view code, std::string_view message);

/// The exit code for an API error's HTTP status.
int exitForStatus(int64_t status);

}  // namespace corvane::output
