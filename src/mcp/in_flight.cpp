// The table of calls in flight.
#include "mcp/in_flight.h"

#include "base/quote.h"
#include "json/decode.h"

namespace corvane::mcp {

// Files the stop flag of each running call under its normalized id, so that a cancel that spells
// the id with other escapes still finds it. Add and Finish bracket a call. Both take the lock that
// Cancel takes, so a cancel either marks the flag before Finish reads it or no longer finds that
// call.
std::string IDKey(std::string_view raw_id) {
  if (raw_id.starts_with('"')) {
    if (Result<std::string> text = json::DecodeString(raw_id, "id")) {
      return Quote(*text);
    }
  }
  return std::string(raw_id);
}

std::shared_ptr<client::Cancellation> InFlight::Add(std::string_view raw_id) {
  auto cancellation = std::make_shared<client::Cancellation>();
  std::lock_guard lock(mutex_);
  calls_.emplace(IDKey(raw_id), cancellation);
  return cancellation;
}

bool InFlight::Cancel(std::string_view raw_id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = calls_.equal_range(IDKey(raw_id));
  for (auto call = first; call != last; ++call) {
    call->second->Cancel();
  }
  return first != last;
}

void InFlight::CancelAll() {
  std::lock_guard lock(mutex_);
  for (auto& [id, cancellation] : calls_) {
    cancellation->Cancel();
  }
}

bool InFlight::Finish(std::string_view raw_id, const client::Cancellation& cancellation) {
  std::lock_guard lock(mutex_);
  auto [first, last] = calls_.equal_range(IDKey(raw_id));
  for (auto call = first; call != last; ++call) {
    // Calls may share an id, so the flag's address picks out this one and leaves the others filed.
    if (call->second.get() == &cancellation) {
      calls_.erase(call);
      break;
    }
  }
  return !cancellation.cancelled();
}

}  // namespace corvane::mcp
