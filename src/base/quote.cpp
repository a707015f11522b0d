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

// Appends `rune` as it appears between `quote` characters.
void AppendQuotedRune(std::string& out, char32_t rune, char quote) {
  if (rune == static_cast<char32_t>(quote) || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (unicode::IsPrint(rune)) {
    unicode::AppendRune(out, rune);
    return;
  }
  if (char letter = ShortEscape(rune)) {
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

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    unicode::Decoded d = unicode::DecodeRune(text);
    if (d.size == 1 && d.rune == unicode::kRuneError) {
      // A byte that is not valid UTF-8 is shown as itself, not as the replacement character.
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else {
      AppendQuotedRune(out, d.rune, '"');
    }
    text.remove_prefix(d.size);
  }
  out.push_back('"');
  return out;
}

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
