// Small helpers that command handlers share: printing a result, asking about standard input,
// and standard error with the API key masked.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"

namespace corvane::cmd {

/// Pretty-prints the JSON `document` on standard output, C1 control characters escaped when it
/// is a terminal (output::EscapeC1Controls); returns the write's error.
Result<void> printResult(std::string_view document);

/// Prints the body of a successful reply with printResult; returns a failed reply's error
/// unchanged, printing nothing.
Result<void> printReply(const Result<std::string>& reply);

/// Prints the reply that `fetch` writes, re-indented while it arrives, exactly as printResult
/// prints a whole document (the progress line, if any, ends first); when `fetch` fails, prints
/// nothing and returns its error.
Result<void> printStreamed(const std::function<Result<void>(Writer&)>& fetch);

/// True when the process's standard input is a terminal.
bool stdinIsTTY();

/// Records `key` as the API key of this run (resolved, or being logged in with), so that
/// errorOutput masks it from then on.
void useAPIKey(std::string key);

/// Standard error, with the API key of this run masked (output::MaskingWriter) and C1 control
/// characters escaped (output::C1EscapingWriter): where every failure and notice goes.
Writer& errorOutput();

}  // namespace corvane::cmd
