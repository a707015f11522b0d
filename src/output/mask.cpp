// Hiding the API key in everything corvane writes about a failure or an exchange.
#include "output/mask.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "json/json.h"

namespace corvane::output {
namespace {

// Where a match may take its bytes from. Inside a JSON string a backslash or a quotation mark
// is never a character of its own, so only whole escapes may stand for them there.
enum class Context { kText, kJSONString };

// The value of `digits` hex digits at text[i], or nullopt.
std::optional<uint32_t> hexAt(std::string_view text, size_t i, size_t digits) {
  if (i + digits > text.size()) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (size_t k = 0; k < digits; ++k) {
    int digit = HexDigitValue(text[i + k]);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// The character of a JSON escape at text[i] ("\n", "\/", "\u00e9", a surrogate pair) and the
// escape's length, or a length of 0.
struct Escaped {
  char32_t rune = 0;
  size_t size = 0;
};

Escaped jsonEscapeAt(std::string_view text, size_t i) {
  if (i + 1 >= text.size() || text[i] != '\\') {
    return {};
  }
  switch (text[i + 1]) {
    case '"':
    case '\\':
    case '/':
      return {static_cast<char32_t>(text[i + 1]), 2};
    case 'b':
      return {'\b', 2};
    case 'f':
      return {'\f', 2};
    case 'n':
      return {'\n', 2};
    case 'r':
      return {'\r', 2};
    case 't':
      return {'\t', 2};
    case 'u':
      break;
    default:
      return {};
  }
  std::optional<uint32_t> unit = hexAt(text, i + 2, 4);
  if (!unit) {
    return {};
  }
  if (*unit >= 0xD800 && *unit < 0xDC00 && text.substr(i + 6, 2) == "\\u") {
    std::optional<uint32_t> low = hexAt(text, i + 8, 4);
    if (low && *low >= 0xDC00 && *low < 0xE000) {
      return {0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), 12};
    }
  }
  return {static_cast<char32_t>(*unit), 6};
}

// One character of the key: a decoded rune with its bytes, or a byte that is not UTF-8.
struct KeyUnit {
  std::string_view bytes;
  char32_t rune;
  bool valid;
};

std::vector<KeyUnit> splitKey(std::string_view key) {
  std::vector<KeyUnit> units;
  for (size_t i = 0; i < key.size();) {
    unicode::Decoded decoded = unicode::DecodeRune(key.substr(i));
    bool valid = decoded.rune != unicode::kRuneError || key.substr(i, 3) == "\xEF\xBF\xBD";
    units.push_back({key.substr(i, decoded.size), decoded.rune, valid});
    i += decoded.size;
  }
  return units;
}

// The length of the byte `byte` written at text[i], as is or percent-encoded; 0 if absent.
size_t byteAt(std::string_view text, size_t i, unsigned char byte, Context context) {
  if (i < text.size() && static_cast<unsigned char>(text[i]) == byte &&
      (context == Context::kText || (byte != '\\' && byte != '"'))) {
    return 1;
  }
  if (i < text.size() && text[i] == '%' && hexAt(text, i + 1, 2) == byte) {
    return 3;
  }
  return 0;
}

// The length of one character of the key at text[i] in any form it may be shown in: its bytes
// (each maybe percent-encoded, as in a URL) or a JSON escape; an invalid byte also as the
// U+FFFD that the JSON writer puts in its place. 0 when it is not there.
size_t unitAt(std::string_view text, size_t i, const KeyUnit& unit, Context context) {
  size_t at = i;
  for (char byte : unit.bytes) {
    size_t n = byteAt(text, at, static_cast<unsigned char>(byte), context);
    if (n == 0) {
      at = std::string_view::npos;
      break;
    }
    at += n;
  }
  if (at != std::string_view::npos) {
    return at - i;
  }
  Escaped escaped = jsonEscapeAt(text, i);
  char32_t wanted = unit.valid ? unit.rune : unicode::kRuneError;
  if (escaped.size != 0 && escaped.rune == wanted) {
    return escaped.size;
  }
  if (!unit.valid && text.substr(i, 3) == "\xEF\xBF\xBD") {
    return 3;
  }
  return 0;
}

// The end of a match of the whole key starting at text[i], or npos.
size_t matchAt(std::string_view text, size_t i, const std::vector<KeyUnit>& key, Context context) {
  for (const KeyUnit& unit : key) {
    size_t n = unitAt(text, i, unit, context);
    if (n == 0) {
      return std::string_view::npos;
    }
    i += n;
  }
  return i;
}

// Appends `text` to `out` with every match of `key` replaced by the mask. Inside a JSON
// string a match starts only where a character starts, never inside an escape.
void maskInto(std::string& out, std::string_view text, const std::vector<KeyUnit>& key,
              Context context) {
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    size_t end = matchAt(text, i, key, context);
    if (end != std::string_view::npos) {
      out.append(text, copied, i - copied);
      out.append(kKeyMask);
      i = copied = end;
      continue;
    }
    size_t escape = context == Context::kJSONString ? jsonEscapeAt(text, i).size : 0;
    i += escape != 0 ? escape : 1;
  }
  out.append(text, copied);
}

bool containsMatch(std::string_view text, const std::vector<KeyUnit>& key) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (matchAt(text, i, key, Context::kText) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Masks a valid JSON document token by token, so that it stays valid: inside strings the
// match is replaced, a number that shows the key becomes the string "***".
std::string maskDocument(std::string_view text, const std::vector<KeyUnit>& key) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') {
        end += text[end] == '\\' ? 2 : 1;
      }
      out.push_back('"');
      maskInto(out, text.substr(i + 1, end - i - 1), key, Context::kJSONString);
      out.push_back('"');
      i = end + 1;
    } else if (isNumberByte(text[i])) {
      size_t end = i;
      while (end < text.size() && isNumberByte(text[end])) {
        ++end;
      }
      std::string_view number = text.substr(i, end - i);
      if (containsMatch(number, key)) {
        out.append("\"").append(kKeyMask).append("\"");
      } else {
        out.append(number);
      }
      i = end;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// The most bytes one character of the key can take in any spelling that unitAt knows: each
// byte percent-encoded, or one JSON escape (a surrogate pair past U+FFFF).
size_t longestSpelling(const KeyUnit& unit) {
  const size_t escaped = unit.valid && unit.rune > 0xFFFF ? 12 : 6;
  return std::max(3 * unit.bytes.size(), escaped);
}

// The JSON escape of `rune` in lower case: \u and four hex digits, or a surrogate pair.
std::string unicodeEscape(char32_t rune) {
  char text[16];
  if (rune > 0xFFFF) {
    char32_t offset = rune - 0x10000;
    std::snprintf(text, sizeof text, "\\u%04x\\u%04x",
                  static_cast<unsigned>(0xD800 + (offset >> 10)),
                  static_cast<unsigned>(0xDC00 + (offset & 0x3FF)));
  } else {
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(rune));
  }
  return text;
}

// Whether `rest`, which the text ends with, begins a spelling of `unit` that it cuts short.
bool unitCutShort(std::string_view rest, const KeyUnit& unit) {
  // Its bytes, each maybe percent-encoded.
  std::string_view bytes = rest;
  for (char byte : unit.bytes) {
    if (bytes.empty()) {
      return true;
    }
    if (bytes.front() == byte) {
      bytes.remove_prefix(1);
      continue;
    }
    if (bytes.front() != '%') {
      break;
    }
    const auto value = static_cast<unsigned char>(byte);
    if (bytes.size() == 1) {
      return true;
    }
    if (HexDigitValue(bytes[1]) != value >> 4) {
      break;
    }
    if (bytes.size() == 2) {
      return true;
    }
    if (HexDigitValue(bytes[2]) != (value & 0xF)) {
      break;
    }
    bytes.remove_prefix(3);
  }
  // A JSON escape: a backslash alone may begin any, else as much of \uXXXX as there is (the
  // hex digits in either case).
  const std::string escape = unicodeEscape(unit.valid ? unit.rune : unicode::kRuneError);
  if (rest.size() < escape.size() &&
      std::equal(rest.begin(), rest.end(), escape.begin(), [](char got, char wanted) {
        return got == wanted || (wanted >= 'a' && wanted <= 'f' && got == wanted - 'a' + 'A');
      })) {
    return true;
  }
  // The U+FFFD that the JSON writer puts for a byte that is not UTF-8.
  return !unit.valid && rest.size() < 3 && std::string_view("\xEF\xBF\xBD").starts_with(rest);
}

// Whether text[i..] begins a spelling of the whole key that the end of the text cuts short.
bool cutShortAt(std::string_view text, size_t i, const std::vector<KeyUnit>& key) {
  for (const KeyUnit& unit : key) {
    if (i == text.size()) {
      return true;
    }
    size_t n = unitAt(text, i, unit, Context::kText);
    if (n == 0) {
      return unitCutShort(text.substr(i), unit);
    }
    i += n;
  }
  return false;  // the whole key: not cut short
}

}  // namespace

MaskingWriter::MaskingWriter(Writer& inner, const std::string& key) : inner_(inner), key_(key) {}

Result<void> MaskingWriter::Write(std::string_view bytes) {
  std::string masked;
  try {
    masked = MaskKey(bytes, key_);
  } catch (const std::bad_alloc&) {
    // Writing the text unmasked could show the key; the caller reports the failure instead.
    return Fail("not enough memory to mask the API key in " + std::to_string(bytes.size()) +
                " bytes of output");
  }
  return inner_.Write(masked);
}

std::string MaskKey(std::string_view text, std::string_view key) {
  if (key.size() < kMinMaskedKey) {
    return std::string(text);
  }
  std::vector<KeyUnit> units = splitKey(key);
  if (!json::Valid(text)) {
    std::string out;
    maskInto(out, text, units, Context::kText);
    return out;
  }
  std::string out = maskDocument(text, units);
  // A key made of JSON punctuation can still span tokens: hiding it comes before validity.
  if (containsMatch(out, units)) {
    std::string rest;
    maskInto(rest, out, units, Context::kText);
    return rest;
  }
  return out;
}

std::string MaskKeyInPrefix(std::string_view prefix, std::string_view key) {
  std::string out = MaskKey(prefix, key);
  if (key.size() < kMinMaskedKey) {
    return out;
  }
  // A spelling cut short lies within the last bytes; the masking left it as it was, since it is
  // no whole key.
  std::vector<KeyUnit> units = splitKey(key);
  size_t longest = 0;
  for (const KeyUnit& unit : units) {
    longest += longestSpelling(unit);
  }
  for (size_t i = out.size() - std::min(out.size(), longest - 1); i < out.size(); ++i) {
    if (cutShortAt(out, i, units)) {
      out.resize(i);
      break;
    }
  }
  return out;
}

}  // namespace corvane::output
