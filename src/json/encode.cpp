// JSON string literals with the standard escaping.
#include "json/json.h"

#include "base/unicode.h"

namespace corvane::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Whether an ASCII byte needs an escape inside a string literal.
bool NeedsEscape(unsigned char byte) {
  // DEL (0x7F) is not below 0x20, so it is copied as is.
  return byte < 0x20 || byte == '"' || byte == '\\' || byte == '<' || byte == '>' || byte == '&';
}

void AppendEscapedASCII(std::string& out, unsigned char byte) {
  // The two strings run in parallel: a line feed is found at index 2, which picks the letter n.
  constexpr std::string_view kControls = "\b\f\n\r\t", kLetters = "bfnrt";
  out.push_back('\\');
  if (byte == '"' || byte == '\\') {
    out.push_back(static_cast<char>(byte));
  } else if (size_t at = kControls.find(static_cast<char>(byte)); at != std::string_view::npos) {
    out.push_back(kLetters[at]);
  } else {
    out += "u00";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
}

}  // namespace

void EncodeString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t plain = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (NeedsEscape(byte)) {
        out.append(text, plain, i - plain);
        AppendEscapedASCII(out, byte);
        plain = i + 1;
      }
      ++i;
      continue;
    }
    unicode::Decoded d = unicode::DecodeRune(text.substr(i));
    // The size tells a malformed byte from a genuine U+FFFD in the text, which takes three bytes
    // and is copied unchanged.
    bool invalid = d.rune == unicode::kRuneError && d.size == 1;
    if (invalid || d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(text, plain, i - plain);
      out += invalid ? "\\ufffd" : d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      plain = i + d.size;
    }
    i += d.size;
  }
  // Copies the run after the last escape, which is empty if the text ended with one.
  out.append(text, plain, i - plain);
  out.push_back('"');
}

}  // namespace corvane::json
