// The stdio loop of corvane-mcp and its main: lines in, one reply line out for each request.
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/quote.h"
#include "cmd/version.h"
#include "mcp/message.h"
#include "mcp/server.h"
#include "output/mask.h"
#include "output/output.h"
#include "output/terminal_text.h"
#include "platform/fd_writer.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

namespace corvane::mcp {
namespace {

// Answers one complete line; false when the reply could not be written.
bool Answer(Server& server, std::string_view line, Writer& out, Writer& log) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  if (line.find_first_not_of(" \t") == std::string_view::npos) {
    return true;
  }
  std::optional<std::string> reply = server.Handle(line, log);
  if (!reply) {
    return true;
  }
  reply->push_back('\n');
  return static_cast<bool>(out.Write(*reply));
}

}  // namespace

int Serve(Server& server, int in_fd, Writer& out, Writer& log) {
  std::string buffer;
  size_t scanned = 0;       // bytes of `buffer` known to hold no newline
  bool discarding = false;  // inside a line longer than kMaxLine
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // End of input (or a read error, which ends it too): a last line without its newline
      // still counts.
      if (!discarding && !Answer(server, buffer, out, log)) {
        return 1;
      }
      return 0;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t newline; (newline = buffer.find('\n', scanned)) != std::string::npos;) {
      if (discarding || newline - start > kMaxLine) {
        discarding = false;
        std::string reply = ErrorReply(kNullID, ErrorCode::kInvalidRequest,
                                       "invalid request: a message longer than 32 MiB");
        (void)log.Write("corvane-mcp: ignoring a message longer than 32 MiB\n");
        if (!out.Write(reply + "\n")) {
          return 1;
        }
      } else if (!Answer(server, std::string_view(buffer).substr(start, newline - start), out,
                         log)) {
        return 1;
      }
      start = newline + 1;
      scanned = start;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
    if (buffer.size() > kMaxLine) {
      discarding = true;
      buffer.clear();
      scanned = 0;
    }
  }
}

int Main(int argc, char** argv) {
  // A closed standard output must not be taken over by libcurl's socket: the replies would go
  // to the service.
  platform::ReserveStandardStreams();
  // Whatever the log quotes (a service's error body, a client's message) steers no terminal.
  output::C1EscapingWriter err(platform::Stderr());
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  Result<Options> options = ParseOptions(words);
  if (!options) {
    return output::EmitError(err, options.error());
  }
  if (options->help) {
    return platform::Stdout().Write(Usage()) ? 0 : 1;
  }
  if (options->version) {
    std::string document = "{\"version\":" + QuoteJSON(cmd::cliVersion()) + "}";
    return output::JSON(platform::Stdout(), document) ? 0 : 1;
  }
  Result<Server> server = Server::New(*options);
  if (!server) {
    return output::EmitError(err, server.error());
  }
  // A client that goes away makes the next write fail with EPIPE instead of killing the server.
  std::signal(SIGPIPE, SIG_IGN);
  if (platform::IsTerminal(STDIN_FILENO)) {
    (void)err.Write(
        "corvane-mcp: reading JSON-RPC messages, one per line, from standard input; an MCP "
        "client starts this program (see --help)\n");
  }
  return Serve(*server, STDIN_FILENO, platform::Stdout(), err);
}

}  // namespace corvane::mcp
