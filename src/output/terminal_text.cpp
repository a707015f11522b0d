// C1 control characters found and escaped on their way to a terminal or to standard error.
#include "output/terminal_text.h"

#include <algorithm>
#include <new>

#include "base/unicode.h"

namespace corvane::output {
namespace {

// Every C1 character, in UTF-8 or not, holds a byte in 0x80..0x9F: text without one is done.
bool MayHoldC1(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0xe0) == 0x80; });
}

}  // namespace

Character CharacterAt(std::string_view text, size_t i) {
  auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    return {1, byte};
  }
  unicode::Decoded decoded = unicode::DecodeRune(text.substr(i));
  // A byte at or above 0x80 read alone is no part of UTF-8.
  return decoded.size == 1 ? Character{1, byte} : Character{decoded.size, decoded.rune};
}

std::string EscapeC1Controls(std::string_view text) {
  if (!MayHoldC1(text)) {
    return std::string(text);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    Character c = CharacterAt(text, i);
    if (IsC1Control(c.code)) {
      out.append("\\u00").push_back(kHex[c.code >> 4]);
      out.push_back(kHex[c.code & 0xf]);
    } else {
      out.append(text.substr(i, c.size));
    }
    i += c.size;
  }
  return out;
}

Result<void> C1EscapingWriter::Write(std::string_view bytes) {
  if (!MayHoldC1(bytes)) {
    return inner_.Write(bytes);
  }
  std::string escaped;
  try {
    escaped = EscapeC1Controls(bytes);
  } catch (const std::bad_alloc&) {
    // Written as they are, the characters could steer the terminal; the caller reports instead.
    return Fail("not enough memory to escape control characters in " +
                std::to_string(bytes.size()) + " bytes of output");
  }
  return inner_.Write(escaped);
}

}  // namespace corvane::output
