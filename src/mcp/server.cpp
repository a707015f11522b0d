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
#include "mcp/failure.h"
#include "mcp/message.h"
#include "mcp/tool_result.h"
#include "output/mask.h"

namespace corvane::mcp {
namespace {

// What the server tells the model, true of every result it gives.
std::string Instructions(size_t budget) {
  return "Tools for the Corvane service. Each list tool returns one page "
         "({\"data\":[...],\"has_more\":..,\"next_cursor\":..}); pass next_cursor as cursor "
         "to go on, or all=true for pages until the last. No result is larger than " +
         std::to_string(budget) +
         " bytes (max_bytes lowers it): a page holds the records that fit and the cursor to go "
         "on; a record too large has its longest strings cut. fields=[...] on the list and get "
         "tools returns only those members (and id). The create and update tools take the "
         "record's fields as the object `data`. " +
         std::string(kFailureDescription) +
         " Invisible characters are removed from the strings of results; a note says how many.";
}

// One line on the log, with the key masked.
void Log(Writer& log, std::string_view text, std::string_view key) {
  (void)log.Write(output::MaskKey("corvane-mcp: " + std::string(text) + "\n", key));
}

// The reply to a request that `revision` answers with an error: one it does not have.
std::string NotFound(std::string_view id, const Message& message, std::string_view revision) {
  return ErrorReply(
      id, ErrorCode::kMethodNotFound,
      "method not found: " + message.method + " (not in revision " + std::string(revision) + ")");
}

}  // namespace

// Builds everything that stays fixed for the server's life: the roots, both catalogues, one
// rendered tools list per revision, and the texts. The order matters: the catalogue depends on
// whether any root was added, and discover_ wraps instructions_. The first root that cannot be
// added ends it with that error.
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
  // The map's keys are views of the version text in kRevisions, not copies. The replies look lists
  // up with at(), which throws for a missing key, so every revision a request can settle on needs
  // its entry here.
  for (const Revision& revision : kRevisions) {
    std::string listed = ToolsListResult(server.tools_, revision);
    server.toolsLists_[revision.version] =
        revision.stateless ? StatelessResult(listed, Cacheable::kYes) : std::move(listed);
  }
  server.instructions_ = Instructions(options.budget);
  server.discover_ = StatelessResult(DiscoverResult(server.instructions_), Cacheable::kYes);
  // session() dereferences this pointer unchecked, so it must be set before the first request; an
  // empty version picks the default handshake revision.
  server.session_ = &NegotiateHandshake("");
  // The key is masked in every line, also in those written before the first call resolves it
  // (calls run beside the reading); one that cannot be resolved yet fails at the first call.
  if (Result<config::Resolved> resolved = config::Resolve(options.instance, options.baseURL)) {
    // No lock is needed while no other thread can see the server. Only the key is stored: client_
    // stays null, so the first connect() still builds a client even though the key already
    // matches.
    server.key_ = resolved->api_key;
  }
  // The server is moved out, which works because the mutex sits behind a unique_ptr; a std::mutex
  // itself cannot be moved.
  return server;
}

// Decodes the line, answers it by the rules of its era, and masks the reply last. A message
// without an id gets no reply, since JSON-RPC forbids answering notifications; it is at most
// logged.
std::optional<std::string> Server::Handle(std::string_view line, Writer& log,
                                          const client::Context& context) {
  Decoded decoded = DecodeMessage(line);
  std::string reply;
  if (decoded.rejection) {
    const Rejection& rejection = *decoded.rejection;
    Log(log, "ignoring a message: " + rejection.message, key());
    if (rejection.isNotification) {
      return std::nullopt;
    }
    reply = ErrorReply(rejection.id, rejection.code, rejection.message);
  } else {
    const Message& message = *decoded.message;
    if (!message.id) {
      // Methods under "notifications/" are dropped silently, while a "tools/list" without an id is
      // logged, because its sender probably expected an answer.
      if (!message.method.starts_with("notifications/")) {
        Log(log, "ignoring " + message.method + " sent as a notification (without an id)", key());
      }
      return std::nullopt;
    }
    std::string_view id = *message.id;
    RequestMeta meta = ReadRequestMeta(message.params);
    // initialize opens a session whatever its _meta says: only the handshake era has it.
    reply = meta.stateless && message.method != "initialize"
                ? statelessReply(message, id, meta, context)
                : handshakeReply(message, id, context);
  }
  // The key is read again only now: connect() may have taken up a new one while this reply was
  // being built.
  return output::MaskKey(reply, key());
}

// Returns a copy, because a reference would be read after the lock is released, while connect() on
// another thread may be assigning key_.
std::string Server::key() const {
  std::lock_guard lock(*state_);
  return key_;
}

// Only the pointer needs the lock. The reference stays usable afterwards, since initialize points
// session_ at another Revision and leaves the old one unchanged.
const Revision& Server::session() const {
  std::lock_guard lock(*state_);
  return *session_;
}

std::string Server::handshakeReply(const Message& message, std::string_view id,
                                   const client::Context& context) {
  if (message.method == "initialize") {
    return initialize(message.params, id);
  }
  if (message.method == "ping") {
    return ResultReply(id, "{}");
  }
  if (message.method == "tools/list") {
    return ResultReply(id, toolsLists_.at(session().version));
  }
  if (message.method == "tools/call") {
    // A protocol error is already a whole reply line, so it goes out as it is; anything else is a
    // bare result that still needs the id around it.
    CallAnswer answer = callTool(message.params, id, session(), context);
    return answer.protocolError ? answer.text : ResultReply(id, answer.text);
  }
  // Reached only when the request was not taken as stateless, so the reply names the missing _meta
  // member instead of calling the method unknown.
  if (message.method == "server/discover") {
    return ErrorReply(id, ErrorCode::kInvalidParams,
                      "invalid params: server/discover needs the protocol version in "
                      "\"_meta\" (\"io.modelcontextprotocol/protocolVersion\")");
  }
  return ErrorReply(id, ErrorCode::kMethodNotFound, "method not found: " + message.method);
}

// Checks the version first, then the capabilities, then the method, so a request with several
// faults hears of the first. The session is neither read nor changed: everything comes from the
// request's own _meta.
std::string Server::statelessReply(const Message& message, std::string_view id,
                                   const RequestMeta& meta, const client::Context& context) {
  const Revision* revision = meta.version ? FindRevision(*meta.version) : nullptr;
  // A handshake revision named in _meta is refused just like an unknown one.
  if (revision == nullptr || !revision->stateless) {
    return UnsupportedVersionReply(id, meta.version.value_or(""));
  }
  if (!meta.clientCapabilities) {
    return ErrorReply(id, ErrorCode::kInvalidParams,
                      "invalid params: \"_meta\" must hold the client's capabilities "
                      "(\"io.modelcontextprotocol/clientCapabilities\")");
  }
  if (message.method == "server/discover") {
    return ResultReply(id, discover_);
  }
  if (message.method == "tools/list") {
    return ResultReply(id, toolsLists_.at(revision->version));
  }
  if (message.method == "tools/call") {
    CallAnswer answer = callTool(message.params, id, *revision, context);
    // Marked as not cacheable, unlike the tools list and discover result, which are fixed once New
    // has run.
    return answer.protocolError ? answer.text
                                : ResultReply(id, StatelessResult(answer.text, Cacheable::kNo));
  }
  // A handshake method such as ping ends here when its _meta makes it stateless.
  return NotFound(id, message, revision->version);
}

std::string Server::initialize(std::string_view params, std::string_view id) {
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* requested = object ? Member(*object, "protocolVersion") : nullptr;
  // Members are raw JSON text, so the opening quotation mark tells a string from a number or null.
  // The null pointer covers both params that are no object and an absent member.
  if (requested == nullptr || !requested->starts_with('"')) {
    return ErrorReply(id, ErrorCode::kInvalidParams,
                      "invalid params: \"protocolVersion\" must be a string");
  }
  // A string that does not decode counts as empty and gets the same default as New. The reply
  // below names the revision settled on, not the text the client sent.
  const Revision& settled =
      NegotiateHandshake(json::DecodeString(*requested, "protocolVersion").value_or(""));
  {
    // A later initialize replaces the session for the requests that follow; calls already running
    // keep the revision they were handed.
    std::lock_guard lock(*state_);
    session_ = &settled;
  }
  std::string result = R"({"protocolVersion":)";
  json::EncodeString(result, settled.version);
  result +=
      R"(,"capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"corvane-mcp","version":)";
  json::EncodeString(result, cmd::cliVersion());
  result += R"(},"instructions":)";
  json::EncodeString(result, instructions_);
  result += '}';
  return ResultReply(id, result);
}

// Bad params or a tool that cannot be called give a protocol error. Everything after that, from
// faulty arguments to a failed request, becomes a tool result.
Server::CallAnswer Server::callTool(std::string_view params, std::string_view id,
                                    const Revision& revision, const client::Context& context) {
  auto invalid = [&](const std::string& message) {
    return CallAnswer{
        .text = ErrorReply(id, ErrorCode::kInvalidParams, "invalid params: " + message),
        .protocolError = true};
  };
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* raw_name = object ? Member(*object, "name") : nullptr;
  if (raw_name == nullptr || !raw_name->starts_with('"')) {
    return invalid("\"name\" must be a string");
  }
  // A name that does not decode becomes empty and is then looked up like any other.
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
  // The object is known to be valid here, since a name was found in it. Absent arguments count as
  // an empty object, so a tool that requires none can be called without them.
  const std::string_view* raw_args = Member(*object, "arguments");
  Result<Arguments> args = Arguments::Check(*tool, raw_args == nullptr ? "{}" : *raw_args);
  if (!args) {
    // A result, not a protocol error: the model reads it and corrects the call.
    return {.text = ArgumentFailureResult(args.error().message(), revision)};
  }
  // A call may lower the budget, never raise it.
  Budgeted budget{.bytes = options_.budget};
  if (std::optional<int64_t> lower = args->Integer("max_bytes")) {
    // With a server budget of 50000, a max_bytes of 1000 gives 1000, and one of 80000 leaves
    // 50000.
    budget.bytes = std::min(budget.bytes, static_cast<size_t>(*lower));
  }
  ResultShaping shaping{.keepHiddenText = options_.keepHiddenText, .budget = budget.bytes};
  Result<std::shared_ptr<client::Client>> api = connect();
  // Read after connect(), so that it includes a key this call has just resolved. If connect()
  // failed, it is still the earlier one.
  std::string key = this->key();
  shaping.key = key;
  if (!api) {
    return {.text = ToolResult(Fail(api.error()), revision, shaping)};
  }
  client::Context counted = context;
  // The attempts are counted straight into shaping, where ToolResult finds them for the failure
  // document. The pointer is to a local, so nothing may use this context once the call returns.
  counted.attempts = &shaping.attempts;
  try {
    Result<std::string> outcome = RunTool(*tool, *args, **api, roots_, budget, counted);
    // The cuts are complete only after RunTool; ToolResult adds its own to them and lists both in
    // one note.
    shaping.cut = std::move(budget.cut);
    return {.text = ToolResult(std::move(outcome), revision, shaping)};
  } catch (const std::bad_alloc&) {
    // What did not fit is gone by now; the session goes on.
    return {.text = OutOfMemoryResult(tool->name, revision)};
  }
}

Result<std::shared_ptr<client::Client>> Server::connect() {
  // Resolved at each call, as each corvane command resolves: a login after the server started
  // counts. The client, and with it the open connections, is kept while nothing changes.
  Result<config::Resolved> resolved = config::Resolve(options_.instance, options_.baseURL);
  // Returns before any member is touched, so a failed resolution leaves the previous client and
  // key in place.
  if (!resolved) {
    return Fail(resolved.error());
  }
  // Taken only after the configuration is resolved, so that calls do not wait for each other's
  // lookup. It is then held to the end, so two calls cannot both build a client for the same
  // change.
  std::lock_guard lock(*state_);
  // A busy service is tried again unless CORVANE_RETRIES says otherwise.
  int retries = resolved->retries.value_or(kRetries);
  // The null test must come first, because limit() is called through the pointer.
  if (!client_ || resolved->base_url != baseURL_ || resolved->api_key != key_ ||
      resolved->limit != client_->limit() || retries != retries_) {
    retries_ = retries;
    baseURL_ = resolved->base_url;
    key_ = resolved->api_key;
    client_ = std::make_shared<client::Client>(client::New(baseURL_, key_, resolved->limit));
    // Set up while the lock is still held, so no other call can get the client before its user
    // agent and retry policy are in place.
    client_->SetUserAgent(cmd::userAgent("corvane-mcp"));
    client_->SetRetryPolicy({.retries = retries});
  }
  return client_;
}

}  // namespace corvane::mcp
