// %q quoting: texts in double quotes and single characters in single quotes, with escapes for
// everything that is not printable.
#include "base/quote.h"

#include "base/unicode.h"

namespace corvane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(value >> shift) & 0xF]);
  }
}

// The letter of the one-letter escape for a control character, or 0 when it has none.
char ShortEscape(char32_t rune) {
  constexpr std::u32string_view kControls = U"\a\b\f\n\r\t\v";
  constexpr std::string_view kLetters = "abfnrtv";
  size_t at = kControls.find(rune);
  return at == std::u32string_view::npos ? 0 : kLetters[at];
}

// Which escapes a quoted text uses where a character is not printable.
enum class Escapes { kQuote, kJSON };

// Appends `rune` as JSON writes a character it escapes: \u and four digits, or a surrogate
// pair above U+FFFF.
void AppendJSONEscape(std::string& out, char32_t rune) {
  if (rune >= 0x10000) {
    rune -= 0x10000;
    AppendJSONEscape(out, 0xD800 + (rune >> 10));
    AppendJSONEscape(out, 0xDC00 + (rune & 0x3FF));
    return;
  }
  out += "\\u";
  AppendHex(out, rune, 4);
}

// Appends `rune` as it appears between `quote` characters.
void AppendQuotedRune(std::string& out, char32_t rune, char quote,
                      Escapes escapes = Escapes::kQuote) {
  if (rune == static_cast<char32_t>(quote) || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (unicode::IsPrint(rune)) {
    unicode::AppendRune(out, rune);
    return;
  }
  char letter = ShortEscape(rune);
  const bool has_no_json_letter = letter == 'a' || letter == 'v' || letter == 0;
  if (escapes == Escapes::kJSON && has_no_json_letter &&
      (rune < 0x20 || rune == 0x7F || rune >= 0x10000 || letter != 0)) {
    AppendJSONEscape(out, rune);  // JSON has no \a, \v, \x or \U
    return;
  }
  if (letter != 0) {
    out.push_back('\\');
    out.push_back(letter);
    return;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

std::string QuoteWith(std::string_view text, Escapes escapes) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    unicode::Decoded d = unicode::DecodeRune(text);
    if (d.size == 1 && d.rune == unicode::kRuneError) {
      // %q shows a byte that is not valid UTF-8 as itself; JSON can only stand in for it.
      if (escapes == Escapes::kJSON) {
        AppendJSONEscape(out, unicode::kRuneError);
      } else {
        out += "\\x";
        AppendHex(out, static_cast<unsigned char>(text[0]), 2);
      }
    } else {
      AppendQuotedRune(out, d.rune, '"', escapes);
    }
    text.remove_prefix(d.size);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string Quote(std::string_view text) { return QuoteWith(text, Escapes::kQuote); }

std::string QuoteJSON(std::string_view text) { return QuoteWith(text, Escapes::kJSON); }

std::string QuoteRune(char32_t rune) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    rune = unicode::kRuneError;
  }
  std::string out = "'";
  AppendQuotedRune(out, rune, '\'');
  out.push_back('\'');
  return out;
}

}  // namespace corvane
