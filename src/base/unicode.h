// Unicode facts the program needs (from generated tables) and UTF-8 helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::unicode {

inline constexpr char32_t kRuneError = 0xFFFD;

/// Decodes the UTF-8 sequence at the start of `text`. Returns the character and its length in
/// bytes; an invalid or truncated sequence yields kRuneError with length 1 (0 for empty text).
struct Decoded {
  char32_t rune;
  size_t size;
};
Decoded DecodeRune(std::string_view text);

/// True when every byte of `text` belongs to a well-formed UTF-8 sequence (no overlong form, no
/// surrogate, nothing past U+10FFFF).
bool IsValidUTF8(std::string_view text);

/// Appends the UTF-8 encoding of `rune` to `out`.
void AppendRune(std::string& out, char32_t rune);

/// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t rune);
/// White space in the Unicode sense (tab, LF, VT, FF, CR, space, U+0085, U+00A0, Zs, ...).
bool IsSpace(char32_t rune);
/// Simple lower-case mapping.
char32_t ToLower(char32_t rune);

/// `text` with Unicode white space removed from both ends.
std::string_view TrimSpace(std::string_view text);
/// `text` lower-cased character by character; invalid bytes pass through unchanged.
std::string ToLower(std::string_view text);

}  // namespace corvane::unicode
