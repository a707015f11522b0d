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

/// Pretty-prints the JSON `document` on standard output, C1 control characters escaped when it
/// is a terminal (output::EscapeC1Controls); returns the write's error.
Result<void> printResult(std::string_view document);

/// Prints the body of the successful reply of `call` with printResult. `call` makes its request
/// with the context it is given (callContext(), plus the reply's status). Returns a failed
/// reply's error unchanged, printing nothing, and fails without printing when the body is not
/// JSON (client::CheckJSONReply, naming the reply's status).
Result<void> printReply(const std::function<Result<std::string>(const client::Context&)>& call);

/// As printReply, for a reply already at hand: `status` is the one of the reply with `body`.
Result<void> printReplyBody(std::string_view body, long status);

/// Prints the reply that `fetch` writes, re-indented while it arrives, exactly as printResult
/// prints a whole document (the progress line, if any, ends first). `fetch` makes its request
/// with the context it is given. When `fetch` fails, prints nothing and returns its error; when
/// the reply is not JSON, prints nothing (takes back what went into a file) and fails with
/// client::NotJSONReply. A reply printed in one write is held to platform::HeldReplyLimit().
Result<void> printStreamed(
    const std::function<Result<void>(Writer&, const client::Context&)>& fetch);

/// callContext(), with the status of the call's reply written to `status`.
client::Context replyContext(long& status);

/// True when the process's standard input is a terminal.
bool stdinIsTTY();

/// Records `key` as the API key of this run (resolved, or being logged in with), so that
/// errorOutput masks it from then on.
void useAPIKey(std::string key);

/// Standard error, with the API key of this run masked (output::MaskingWriter) and C1 control
/// characters escaped (output::C1EscapingWriter): where every failure and notice goes.
Writer& errorOutput();

}  // namespace corvane::cmd
