// Result printing on standard output, the terminal check of standard input, and the masked
// standard error.
#include "cmd/io.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "client/api_error.h"
#include "cmd/watch.h"
#include "output/mask.h"
#include "output/output.h"
#include "output/terminal_text.h"
#include "platform/fd_writer.h"
#include "platform/signal_cleanup.h"
#include "platform/terminal.h"
#include "platform/undoable_output.h"

namespace corvane::cmd {

namespace {

// Standard output for results: on a terminal, C1 control characters are escaped (they would
// steer it); a pipe or a file gets the bytes as they are.
Writer& resultOutput() {
  if (!platform::IsTerminal(STDOUT_FILENO)) {
    return platform::Stdout();
  }
  static output::C1EscapingWriter terminal(platform::Stdout());
  return terminal;
}

}  // namespace

Result<void> printResult(std::string_view document) {
  endProgress();
  return output::JSON(resultOutput(), document);
}

client::Context replyContext(long& status) {
  client::Context context = callContext();
  context.status = &status;
  return context;
}

Result<void> printReplyBody(std::string_view body, long status) {
  if (Result<void> json = client::CheckJSONReply(body, status); !json) {
    return json;
  }
  return printResult(body);
}

Result<void> printReply(const std::function<Result<std::string>(const client::Context&)>& call) {
  long status = 0;
  Result<std::string> reply = call(replyContext(status));
  if (!reply) {
    return Fail(reply.error());
  }
  return printReplyBody(*reply, status);
}

Result<void> printStreamed(
    const std::function<Result<void>(Writer&, const client::Context&)>& fetch) {
  // Redirected to a file (or the null device), the output takes the reply while it arrives, and
  // a failure, even a signal, takes it back; a terminal or a pipe gets it in one write at the end,
  // and so does a file that standard error writes to as well ("> log 2>&1").
  std::optional<platform::UndoableOutput> early =
      platform::UndoableOutput::Of(platform::Stdout(), STDERR_FILENO);
  std::optional<platform::SignalCleanup> cleanup;
  if (early && !early->discards()) {
    cleanup.emplace();
    cleanup->CutBack(early->fd(), early->start());
  }
  output::JSONStream reply(early ? &*early : nullptr);
  long status = 0;
  if (auto fetched = fetch(reply, replyContext(status)); !fetched) {
    return Fail(fetched.error());
  }
  endProgress();
  Result<bool> printed = reply.PrintIfJSON(resultOutput());
  if (!printed) {
    return Fail(printed.error());
  }
  if (!*printed) {
    return Fail(client::NotJSONReply(status));
  }
  return {};
}

bool stdinIsTTY() { return platform::IsTerminal(STDIN_FILENO); }

namespace {

std::string& apiKeyInUse() {
  static std::string key;
  return key;
}

}  // namespace

void useAPIKey(std::string key) { apiKeyInUse() = std::move(key); }

Writer& errorOutput() {
  // The key is masked first, then no C1 control character goes to standard error as such.
  static output::C1EscapingWriter escaped(platform::Stderr());
  static output::MaskingWriter writer(escaped, apiKeyInUse());
  return writer;
}

}  // namespace corvane::cmd
