// Dispatching JSON-RPC methods to the tool catalogue and the client.
#include "mcp/server.h"

#include <algorithm>
#include <new>

#include "cmd/version.h"
#include "config/resolve.h"
#include "json/decode.h"
#include "json/json.h"
#include "mcp/arguments.h"
#include "mcp/call.h"
#include "mcp/message.h"
#include "mcp/result.h"
#include "output/mask.h"

namespace corvane::mcp {
namespace {

constexpr std::string_view kInstructions =
    "Tools for the Corvane service. Each list tool returns one page "
    "({\"data\":[...],\"has_more\":..,\"next_cursor\":..}); pass cursor to go on, or all=true "
    "for every page. The create and update tools take the record's fields as the object `data`. "
    "A failed call returns isError with {\"error\":{\"status\",\"code\",\"message\"}}.";

// One line on the log, with the key masked.
void Log(Writer& log, std::string_view text, std::string_view key) {
  (void)log.Write(output::MaskKey("corvane-mcp: " + std::string(text) + "\n", key));
}

std::string Negotiate(std::string_view requested) {
  for (std::string_view known : kProtocolVersions) {
    if (known == requested) {
      return std::string(known);
    }
  }
  return std::string(kProtocolVersions[0]);
}

}  // namespace

Result<Server> Server::New(const Options& options) {
  Server server;
  server.options_ = options;
  for (const std::string& dir : options.filesRoots) {
    if (Result<void> added = server.roots_.Add(dir); !added) {
      return Fail(added.error());
    }
  }
  server.tools_ = Catalogue({.readOnly = options.readOnly,
                             .toolsets = options.toolsets,
                             .filesRoot = !server.roots_.empty()});
  server.everyTool_ = Catalogue({.filesRoot = true});
  server.toolsList_ = ToolsListResult(server.tools_);
  return server;
}

std::optional<std::string> Server::Handle(std::string_view line, Writer& log) {
  Decoded decoded = DecodeMessage(line);
  std::string reply;
  if (decoded.rejection) {
    const Rejection& rejection = *decoded.rejection;
    Log(log, "ignoring a message: " + rejection.message, key_);
    if (rejection.isNotification) {
      return std::nullopt;
    }
    reply = ErrorReply(rejection.id, rejection.code, rejection.message);
  } else {
    const Message& message = *decoded.message;
    if (!message.id) {
      if (!message.method.starts_with("notifications/")) {
        Log(log, "ignoring " + message.method + " sent as a notification (without an id)", key_);
      }
      return std::nullopt;
    }
    std::string_view id = *message.id;
    if (message.method == "initialize") {
      reply = initialize(message.params, id);
    } else if (message.method == "ping") {
      reply = ResultReply(id, "{}");
    } else if (message.method == "tools/list") {
      reply = ResultReply(id, toolsList_);
    } else if (message.method == "tools/call") {
      return callTool(message.params, id);  // masked as it is shaped
    } else {
      reply = ErrorReply(id, ErrorCode::kMethodNotFound, "method not found: " + message.method);
    }
  }
  return output::MaskKey(reply, key_);
}

std::string Server::initialize(std::string_view params, std::string_view id) {
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* requested = object ? Member(*object, "protocolVersion") : nullptr;
  if (requested == nullptr || !requested->starts_with('"')) {
    return ErrorReply(id, ErrorCode::kInvalidParams,
                      "invalid params: \"protocolVersion\" must be a string");
  }
  std::string result = R"({"protocolVersion":)";
  json::EncodeString(result,
                     Negotiate(json::DecodeString(*requested, "protocolVersion").value_or("")));
  result +=
      R"(,"capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"corvane-mcp","version":)";
  json::EncodeString(result, cmd::cliVersion());
  result += R"(},"instructions":)";
  json::EncodeString(result, kInstructions);
  result += '}';
  return ResultReply(id, result);
}

std::string Server::callTool(std::string_view params, std::string_view id) {
  auto invalid = [&](std::string message) {
    return output::MaskKey(ErrorReply(id, ErrorCode::kInvalidParams, "invalid params: " + message),
                           key_);
  };
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* raw_name = object ? Member(*object, "name") : nullptr;
  if (raw_name == nullptr || !raw_name->starts_with('"')) {
    return invalid("\"name\" must be a string");
  }
  std::string name = json::DecodeString(*raw_name, "name").value_or("");
  auto named = [&name](const Tool& tool) { return tool.name == name; };
  auto tool = std::find_if(tools_.begin(), tools_.end(), named);
  if (tool == tools_.end()) {
    if (std::any_of(everyTool_.begin(), everyTool_.end(), named)) {
      return invalid("tool " + name +
                     " is not offered by this server (see --read-only, --toolsets, --files-root)");
    }
    return invalid("unknown tool: " + name);
  }
  const std::string_view* raw_args = Member(*object, "arguments");
  Result<Arguments> args = Arguments::Check(*tool, raw_args == nullptr ? "{}" : *raw_args);
  if (!args) {
    return invalid(args.error().message());
  }
  Result<client::Client*> api = connect();
  if (!api) {
    return ToolCallReply(id, Fail(api.error()), key_);
  }
  try {
    return ToolCallReply(id, RunTool(*tool, *args, **api, roots_), key_);
  } catch (const std::bad_alloc&) {
    // What did not fit is gone by now; the session goes on.
    return OutOfMemoryReply(id, tool->name);
  }
}

Result<client::Client*> Server::connect() {
  // Resolved at each call, as each corvane command resolves: a login after the server started
  // counts. The client, and with it the open connections, is kept while nothing changes.
  Result<config::Resolved> resolved = config::Resolve(options_.instance, options_.baseURL);
  if (!resolved) {
    return Fail(resolved.error());
  }
  if (!client_ || resolved->base_url != baseURL_ || resolved->api_key != key_ ||
      resolved->limit != client_->limit()) {
    baseURL_ = resolved->base_url;
    key_ = resolved->api_key;
    client_.emplace(client::New(baseURL_, key_, resolved->limit));
  }
  return &*client_;
}

}  // namespace corvane::mcp
