// Routing each line: answered at once, run on the pool, or a cancellation.
#include "mcp/dispatcher.h"

#include <memory>
#include <optional>
#include <string>

#include "json/decode.h"
#include "mcp/message.h"
#include "mcp/progress.h"
#include "output/mask.h"

namespace corvane::mcp {

Dispatcher::Dispatcher(Server& server, Writer& out, Writer& log, size_t workers)
    : server_(server), out_(out), log_(log), pool_(workers) {}

Dispatcher::~Dispatcher() { Finish(); }

void Dispatcher::Dispatch(std::string_view line) {
  Decoded decoded = DecodeMessage(line);
  if (decoded.message) {
    const Message& message = *decoded.message;
    if (!message.id && message.method == "notifications/cancelled") {
      cancel(message.params);
      return;
    }
    if (message.id && message.method == "tools/call") {
      call(std::string(line), std::string(*message.id));
      return;
    }
  }
  if (std::optional<std::string> reply = server_.Handle(line, log_)) {
    reply->push_back('\n');
    (void)out_.Write(*reply);
  }
}

void Dispatcher::cancel(std::string_view params) {
  // A malformed cancellation, or one of a call that has ended or never was, changes nothing.
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* id = object ? Member(*object, "requestId") : nullptr;
  if (id == nullptr || !inFlight_.Cancel(*id)) {
    return;
  }
  std::string note = "corvane-mcp: cancelling call " + std::string(*id);
  const std::string_view* reason = Member(*object, "reason");
  if (reason != nullptr && reason->starts_with('"')) {
    note += ": " + json::DecodeString(*reason, "reason").value_or("");
  }
  (void)log_.Write(output::MaskKey(note + "\n", server_.key()));
}

void Dispatcher::call(std::string line, std::string id) {
  std::shared_ptr<client::Cancellation> cancellation = inFlight_.Add(id);
  pool_.Submit([this, line = std::move(line), id = std::move(id), cancellation] {
    std::optional<std::string> reply;
    // A call cancelled while it waited for a thread is not started at all.
    if (!cancellation->cancelled()) {
      std::optional<ProgressReporter> progress;
      if (std::optional<std::string> token = ProgressToken(DecodeMessage(line).message->params)) {
        progress.emplace(std::move(*token), out_);
      }
      client::Context context{.observer = progress ? &*progress : nullptr,
                              .cancellation = cancellation.get()};
      reply = server_.Handle(line, log_, context);
    }
    if (!inFlight_.Finish(id, *cancellation) || !reply) {
      return;  // cancelled: the protocol wants no answer
    }
    reply->push_back('\n');
    (void)out_.Write(*reply);
  });
}

}  // namespace corvane::mcp
