// What the trace of an exchange is told, in one form for the client that gathers it and the
// printer that shows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

/// How many bytes of a JSON body the trace shows.
inline constexpr size_t kTracedBodyBytes = 4096;

/// A request or reply body as the trace tells of it.
struct TracedBody {
  uint64_t size = 0;  ///< bytes in all (of a reply: after the content coding is undone)
  bool file = false;  ///< a file's bytes: never shown
  /// The first bytes of a JSON body: a little more than kTracedBodyBytes when there are, so that
  /// masking can run before the cut. Empty for a body that is not shown.
  std::string_view shown = {};
};

/// The timings of one exchange, each counted from its start; zero for a step it did not take
/// (a reused connection needs no name lookup, connect or TLS handshake).
struct ExchangeTimings {
  std::chrono::microseconds name_lookup{0};
  std::chrono::microseconds connect{0};
  std::chrono::microseconds tls{0};
  std::chrono::microseconds first_byte{0};
  std::chrono::microseconds total{0};
};

}  // namespace corvane
