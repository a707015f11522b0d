// InFlight: the tool calls accepted and not yet answered, by request id, each with the flag that
// stops it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client/context.h"

namespace corvane::mcp {

/// The one spelling of a raw JSON request id under which it is filed: a string with its escapes
/// undone and encoded again, so that "a" and "\u0061" name the same call; anything else as is.
std::string IDKey(std::string_view raw_id);

/// The calls in flight. Every method may be called from any thread.
class InFlight {
 public:
  /// Files a call under `raw_id`; the returned flag stops it.
  std::shared_ptr<client::Cancellation> Add(std::string_view raw_id);
  /// Stops the calls filed under `raw_id`; false when there is none (finished, or never seen).
  bool Cancel(std::string_view raw_id);
  /// Stops every call in flight.
  void CancelAll();
  /// Takes the call with the flag `cancellation` off the table, and says whether it may still be
  /// answered: false once it has been cancelled. A cancellation that comes later finds nothing.
  bool Finish(std::string_view raw_id, const client::Cancellation& cancellation);

 private:
  std::mutex mutex_;
  std::multimap<std::string, std::shared_ptr<client::Cancellation>> calls_;
};

}  // namespace corvane::mcp
