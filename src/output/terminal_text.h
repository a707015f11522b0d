// What reaches a terminal as text: C1 control characters found, and written as JSON escapes
// where the text goes to a terminal or to standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/writer.h"

namespace corvane::output {

/// One character of a text as a terminal reads it.
struct Character {
  size_t size = 0;    ///< bytes: those of a UTF-8 sequence, or 1 for a byte that is not UTF-8
  uint32_t code = 0;  ///< the character's code point, or the byte itself when it is not UTF-8
};

/// The character that starts at text[i] (i < text.size()).
Character CharacterAt(std::string_view text, size_t i);

/// C1 control characters (0x80..0x9F): terminals act on them as on ESC [ and ESC ], whether
/// they come as UTF-8 or as bytes that are not UTF-8.
constexpr bool IsC1Control(uint32_t code) { return code >= 0x80 && code <= 0x9f; }

/// `text` with each C1 control character written \u0080..\u009f, as JSON escapes it; a JSON
/// document keeps its meaning, since C1 characters can only stand inside its strings. Every
/// other byte stays. Throws std::bad_alloc only when the copy does not fit in memory.
std::string EscapeC1Controls(std::string_view text);

/// A Writer that passes each write on to `inner` with EscapeC1Controls applied; a write without
/// a byte in 0x80..0x9F goes on as it is, uncopied.
class C1EscapingWriter final : public Writer {
 public:
  explicit C1EscapingWriter(Writer& inner) : inner_(inner) {}
  /// Fails with `inner`'s error, or without writing anything when the escaped copy does not
  /// fit in memory ("not enough memory to escape control characters in N bytes of output").
  Result<void> Write(std::string_view bytes) override;
  void Expect(uint64_t size) override { inner_.Expect(size); }

 private:
  Writer& inner_;
};

}  // namespace corvane::output
