// The MCP server: the answers to initialize, ping, tools/list and tools/call, and the loop that
// reads requests from standard input and writes replies to standard output.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/writer.h"
#include "client/client.h"
#include "mcp/era.h"
#include "mcp/files_root.h"
#include "mcp/message.h"
#include "mcp/options.h"
#include "mcp/tools.h"

namespace corvane::mcp {

/// The attempts after the first that a request which changes nothing gets from a busy service,
/// unless CORVANE_RETRIES names another count.
inline constexpr int kRetries = 2;

/// The longest line read as a message; a longer one is discarded and answered with an error.
inline constexpr size_t kMaxLine = size_t{32} << 20;

/// One server: the tools it offers and the client it reuses between calls. It serves both eras
/// of the protocol: a request naming its version in _meta statelessly, every other one in the
/// session that initialize opened (the newest handshake revision before it). Handle may run on
/// several threads at once: tool calls share the client and its connections.
class Server {
 public:
  /// A server for `options`. Fails when a files root is not an existing directory.
  static Result<Server> New(const Options& options);

  /// The reply to one line, or nothing for a notification. Never fails: every fault of the
  /// line is a JSON-RPC error reply, and a failed tool call a result with "isError": true. The
  /// API key is masked in the reply; `log` receives a line about each rejected message. A tool
  /// call's requests carry `context`.
  std::optional<std::string> Handle(std::string_view line, Writer& log,
                                    const client::Context& context = {});

  /// The API key of the last call (empty before the first), masked in everything written.
  std::string key() const;

 private:
  Server() = default;
  std::string handshakeReply(const Message& message, std::string_view id,
                             const client::Context& context);
  std::string statelessReply(const Message& message, std::string_view id, const RequestMeta& meta,
                             const client::Context& context);
  std::string initialize(std::string_view params, std::string_view id);
  /// The tools/call result, or the protocol error reply when no tool can be called.
  struct CallAnswer {
    std::string text;
    bool protocolError = false;
  };
  CallAnswer callTool(std::string_view params, std::string_view id, const Revision& revision,
                      const client::Context& context);
  /// The client for the current configuration; a call holds it to the end, even when a later
  /// call replaces it.
  Result<std::shared_ptr<client::Client>> connect();
  const Revision& session() const;

  Options options_;
  FilesRoots roots_;
  std::vector<Tool> tools_;
  std::vector<Tool> everyTool_;  // also those left out, to say why one cannot be called
  std::map<std::string_view, std::string> toolsLists_;  // by revision, each built once
  std::string instructions_;
  std::string discover_;  // the server/discover result
  // Guards what calls on other threads change: the session, the client and its key.
  std::unique_ptr<std::mutex> state_ = std::make_unique<std::mutex>();
  const Revision* session_ = nullptr;  // the handshake revision settled on
  std::shared_ptr<client::Client> client_;
  std::string baseURL_;
  std::string key_;
  int retries_ = 0;
};

/// Reads newline-delimited messages from `in_fd` until end of input, one line per reply on
/// `out`: what needs no service at once, tool calls (several at a time) as each ends. A line
/// over kMaxLine is answered with an invalid-request error. At end of input the calls in flight
/// are answered first. A byte on `stop_fd` (when >= 0), a signal's number, stops every call
/// unanswered. Returns 0 at end of input, 1 when `out` cannot be written, or 128 + the signal.
int Serve(Server& server, int in_fd, Writer& out, Writer& log, int stop_fd = -1);

/// The program: reserves closed standard descriptors, parses `argc`/`argv`, prints help or
/// version, or serves standard input until it ends. Returns the exit code: 0, or 1 for a bad
/// command line or files root.
int Main(int argc, char** argv);

}  // namespace corvane::mcp
