// The stdio loop of corvane-mcp and its main: lines in, one reply line out for each request.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "base/quote.h"
#include "cmd/version.h"
#include "mcp/dispatcher.h"
#include "mcp/message.h"
#include "mcp/server.h"
#include "output/mask.h"
#include "output/output.h"
#include "output/terminal_text.h"
#include "platform/fd_writer.h"
#include "platform/memory.h"
#include "platform/std_streams.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"

namespace corvane::mcp {
namespace {

// Hands one complete line to the dispatcher.
void Dispatch(Dispatcher& dispatcher, std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  if (line.find_first_not_of(" \t") != std::string_view::npos) {
    dispatcher.Dispatch(line);
  }
}

// Waits until `in_fd` can be read or `stop_fd` (when >= 0) says a signal came; returns that
// signal's number, or 0 for input.
int WaitForInput(int in_fd, int stop_fd) {
  if (stop_fd < 0) {
    return 0;
  }
  pollfd fds[2] = {{.fd = in_fd, .events = POLLIN, .revents = 0},
                   {.fd = stop_fd, .events = POLLIN, .revents = 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  unsigned char signal = 0;
  if ((fds[1].revents & POLLIN) != 0 && ::read(stop_fd, &signal, 1) == 1) {
    return signal;
  }
  return 0;
}

// Waits for the calls in flight to be answered; a signal on `stop_fd` (when >= 0) meanwhile
// stops them. Returns the signal's number, or 0 when none came.
int FinishCalls(Dispatcher& dispatcher, int stop_fd) {
  if (stop_fd < 0) {
    dispatcher.Finish();
    return 0;
  }
  std::atomic<bool> finished{false};
  std::atomic<int> stopped_by{0};
  std::thread watcher([&] {
    pollfd stop = {.fd = stop_fd, .events = POLLIN, .revents = 0};
    while (!finished.load()) {
      unsigned char signal = 0;
      if (::poll(&stop, 1, 50) == 1 && ::read(stop_fd, &signal, 1) == 1) {
        stopped_by = signal;
        dispatcher.CancelAll();
        return;
      }
    }
  });
  dispatcher.Finish();
  finished = true;
  watcher.join();
  return stopped_by.load();
}

}  // namespace

int Serve(Server& server, int in_fd, Writer& out, Writer& log, int stop_fd) {
  Dispatcher dispatcher(server, out, log);
  std::string buffer;
  size_t scanned = 0;       // bytes of `buffer` known to hold no newline
  bool discarding = false;  // inside a line longer than kMaxLine
  char chunk[64 * 1024];
  for (;;) {
    if (int signal = WaitForInput(in_fd, stop_fd); signal != 0) {
      // Stopped as a cancellation stops a call: no answers, and nothing left half written.
      dispatcher.CancelAll();
      dispatcher.Finish();
      return 128 + signal;
    }
    ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // End of input (or a read error, which ends it too): a last line without its newline
      // still counts, and the calls in flight are answered before the end.
      if (!discarding) {
        Dispatch(dispatcher, buffer);
      }
      if (int signal = FinishCalls(dispatcher, stop_fd); signal != 0) {
        return 128 + signal;
      }
      return dispatcher.failed() ? 1 : 0;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t newline; (newline = buffer.find('\n', scanned)) != std::string::npos;) {
      if (discarding || newline - start > kMaxLine) {
        discarding = false;
        std::string reply = ErrorReply(kNullID, ErrorCode::kInvalidRequest,
                                       "invalid request: a message longer than 32 MiB");
        (void)log.Write("corvane-mcp: ignoring a message longer than 32 MiB\n");
        dispatcher.Send(reply + "\n");
      } else {
        Dispatch(dispatcher, std::string_view(buffer).substr(start, newline - start));
      }
      if (dispatcher.failed()) {
        dispatcher.CancelAll();
        dispatcher.Finish();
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
  // Before the call threads start: their heaps would eat the room a memory limit leaves.
  platform::ShareOneHeap();
  // A client that goes away makes the next write fail with EPIPE instead of killing the server.
  std::signal(SIGPIPE, SIG_IGN);
  if (platform::IsTerminal(STDIN_FILENO)) {
    (void)err.Write(
        "corvane-mcp: reading JSON-RPC messages, one per line, from standard input; an MCP "
        "client starts this program (see --help)\n");
  }
  if (Result<void> installed = platform::StopSignals::Install(); !installed) {
    return output::EmitError(err, installed.error());
  }
  int code = Serve(*server, STDIN_FILENO, platform::Stdout(), err, platform::StopSignals::fd());
  if (code > 128) {
    platform::StopSignals::EndBy(code - 128);
  }
  return code;
}

}  // namespace corvane::mcp
