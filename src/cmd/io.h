// Small helpers that command handlers share: printing a result, asking about standard input.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::cmd {

/// Pretty-prints the JSON `document` on standard output; returns the write's error.
Result<void> printResult(std::string_view document);

/// Prints the body of a successful reply with printResult; returns a failed reply's error
/// unchanged, printing nothing.
Result<void> printReply(const Result<std::string>& reply);

/// True when the process's standard input is a terminal.
bool stdinIsTTY();

}  // namespace corvane::cmd
