// The trace of the HTTP traffic (CORVANE_DEBUG=api): what each exchange sent and received, line
// by line, with the API key masked.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/traced_exchange.h"
#include "base/writer.h"

namespace corvane::output {

/// Which way the traced bytes went.
enum class Direction { kSent, kReceived };

/// Writes the trace of HTTP exchanges, one whole line per write, each line with a prefix that no
/// JSON document begins with: "* " for notes, "> " for what was sent, "< " for what came back.
/// In every line the API key is masked (MaskKey), the value of an Authorization or
/// Proxy-Authorization header becomes its scheme and "***", and control characters (C0, DEL and
/// C1, in UTF-8 or as a byte that is not UTF-8) show as \xNN, NN the character's code. Write
/// errors are ignored.
class TraceWriter {
 public:
  /// Traces to `out`, which must outlive the writer, masking `key`.
  TraceWriter(Writer& out, std::string key);

  /// "* <method> <url>": an exchange begins.
  void Started(std::string_view method, std::string_view url);
  /// The lines of a head (or one line of it), each ending in LF or CRLF; a last line without
  /// one counts too. An empty line shows as the prefix alone.
  void Head(Direction direction, std::string_view lines);
  /// A body: the first kTracedBodyBytes of a JSON one, else a note of its size; nothing for an
  /// empty body. The bytes are masked before the cut, and when `shown` is only the first part of
  /// the body, its end is dropped where the key might begin (MaskKeyInPrefix).
  void Body(Direction direction, const TracedBody& body);
  /// The timings, the byte counts and, when not empty, why the exchange failed.
  void Ended(const ExchangeTimings& times, uint64_t sent, uint64_t received,
             std::string_view failure);

 private:
  void line(char prefix, std::string_view text);

  Writer& out_;
  std::string key_;
};

}  // namespace corvane::output
