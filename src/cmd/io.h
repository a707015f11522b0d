// Small helpers that command handlers share: printing a result, asking about standard input,
// and standard error with the API key masked.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"
#include "client/client.h"

namespace corvane::cmd {

/// Pretty-prints the JSON `document` on standard output; returns the write's error.
Result<void> printResult(std::string_view document);

/// Prints the body of a successful reply of `api` with printResult; returns a failed reply's
/// error unchanged, printing nothing, and fails without printing when the body is not JSON
/// (client::CheckJSONReply, naming the reply's status).
Result<void> printReply(const client::Client& api, const Result<std::string>& reply);

/// Prints the reply that `fetch` writes, re-indented while it arrives, exactly as printResult
/// prints a whole document (the progress line, if any, ends first); when `fetch` fails, prints
/// nothing and returns its error; when the reply is not JSON, prints nothing and fails with
/// client::NotJSONReply for the status of `api`'s last reply. A reply printed in one write is
/// held to platform::HeldReplyLimit().
Result<void> printStreamed(const client::Client& api,
                           const std::function<Result<void>(Writer&)>& fetch);

/// True when the process's standard input is a terminal.
bool stdinIsTTY();

/// Records `key` as the API key of this run (resolved, or being logged in with), so that
/// errorOutput masks it from then on.
void useAPIKey(std::string key);

/// Standard error, with the API key of this run masked (output::MaskingWriter): where every
/// failure and notice goes.
Writer& errorOutput();

}  // namespace corvane::cmd
