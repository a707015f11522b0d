// Small helpers that command handlers share: printing a result, asking about standard input.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"

namespace corvane::cmd {

/// Pretty-prints the JSON `document` on standard output; returns the write's error.
Result<void> printResult(std::string_view document);

/// Prints the body of a successful reply with printResult; returns a failed reply's error
/// unchanged, printing nothing.
Result<void> printReply(const Result<std::string>& reply);

/// Prints the reply that `fetch` writes, re-indented while it arrives, exactly as printResult
/// prints a whole document; when `fetch` fails, prints nothing and returns its error.
Result<void> printStreamed(const std::function<Result<void>(Writer&)>& fetch);

/// True when the process's standard input is a terminal.
bool stdinIsTTY();

}  // namespace corvane::cmd
