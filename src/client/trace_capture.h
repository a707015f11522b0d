// What the trace keeps of an exchange: the first bytes of a JSON body each way (more than it
// shows, so that the key is masked before the cut), the timings and byte counts, and how the
// exchange ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "client/exchange.h"
#include "client/libcurl.h"
#include "client/transfer_state.h"

namespace corvane::client {

/// How much of a JSON body is kept for the trace: more than it shows, so that the API key is
/// masked before the cut and never shows in part.
inline constexpr size_t kKeptBodyBytes = 2 * kTracedBodyBytes;

/// Adds what still fits of `data` to the bytes kept for the trace.
void Keep(std::string& kept, std::string_view data);

/// Reads the first bytes of a JSON request body for the trace, then starts it over. Fails with
/// the body's failure to start over (a failure to read only leaves the trace without them).
Result<void> KeepRequestBody(Transfer& t, const ExchangeRequest& request);

/// The timings and byte counts of the exchange that just ran on `curl`.
ExchangeSummary Summarize(const Curl& api, CURL* curl);

/// Tells the trace, when there is one (`traced` set), how the exchange ended; returns `outcome`.
/// The limits are named as the transport names them in its errors.
ExchangeOutcome Told(Transfer& t, const ExchangeRequest& request,
                     std::optional<ExchangeSummary>& traced, ExchangeOutcome outcome);

}  // namespace corvane::client
