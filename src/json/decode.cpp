// Decoding of JSON objects into raw member values, and typed reads of those values.
#include "json/decode.h"

#include "base/quote.h"
#include "base/unicode.h"
#include "json/scan.h"

namespace corvane::json {
namespace {

using detail::NullSink;
using detail::ScanDocument;
using detail::SkipSpace;

// What a value is, named as the messages name it, from its first byte.
const char* KindName(char first) {
  switch (first) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

Error TypeError(std::string_view raw, std::string_view field, const char* type) {
  return Error(std::string("cannot unmarshal ") + KindName(raw[0]) + " into field " + Quote(field) +
               " of type " + type);
}

// `raw` as one valid value without white space around it.
Result<std::string_view> CheckValue(std::string_view raw) {
  NullSink sink;
  auto end = ScanDocument(raw, sink);
  if (!end) {
    return Fail(end.error());
  }
  size_t start = SkipSpace(raw.data(), 0, raw.size());
  return raw.substr(start, *end - start);
}

// The end of the valid value that starts at `pos` in `text`.
size_t ValueEnd(std::string_view text, size_t pos) {
  NullSink sink;
  detail::Scanner<NullSink> scanner(text, sink);
  scanner.ScanValue(pos);  // `text` was checked whole, so this succeeds
  return pos;
}

unsigned ParseHex4(std::string_view digits) {
  unsigned value = 0;
  for (char h : digits.substr(0, 4)) {
    value = value * 16 + (detail::IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
  }
  return value;
}

// Appends the character of the \u escape at the start of `text` (and of the low surrogate
// escape after it, if they form a pair); returns the number of bytes consumed. Lone surrogates
// become U+FFFD.
size_t AppendUnicodeEscape(std::string& out, std::string_view text) {
  char32_t rune = ParseHex4(text.substr(2));
  if (rune < 0xD800 || rune > 0xDFFF) {
    unicode::AppendRune(out, rune);
    return 6;
  }
  if (rune < 0xDC00 && text.size() >= 12 && text[6] == '\\' && text[7] == 'u') {
    char32_t low = ParseHex4(text.substr(8));
    if (low >= 0xDC00 && low <= 0xDFFF) {
      unicode::AppendRune(out, 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00));
      return 12;
    }
  }
  unicode::AppendRune(out, unicode::kRuneError);
  return 6;
}

// The text of a valid string literal (with its quotes); invalid UTF-8 becomes U+FFFD.
std::string Unquote(std::string_view literal) {
  std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == '\\') {
      char letter = body[i + 1];
      if (letter == 'u') {
        i += AppendUnicodeEscape(out, body.substr(i));
        continue;
      }
      constexpr std::string_view kLetters = "bfnrt", kControls = "\b\f\n\r\t";
      size_t at = kLetters.find(letter);
      out.push_back(at == std::string_view::npos ? letter : kControls[at]);
      i += 2;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
      ++i;
    } else {
      unicode::Decoded d = unicode::DecodeRune(body.substr(i));
      unicode::AppendRune(out, d.rune);
      i += d.size;
    }
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a == b || unicode::ToLower(a) == unicode::ToLower(b);
}

}  // namespace

const std::string_view* Object::Find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (EqualFold(it->key, key)) {
      return &it->value;
    }
  }
  return nullptr;
}

Result<Object> DecodeObject(std::string_view text) {
  auto value = CheckValue(text);
  if (!value) {
    return Fail(value.error());
  }
  Object object;
  if (value->front() == 'n') {
    object.is_null_ = true;
    return object;
  }
  if (value->front() != '{') {
    return Fail(std::string("cannot unmarshal ") + KindName(value->front()) + " into an object");
  }
  // The whole value is valid, so the walk below only needs to find where things are.
  std::string_view body = *value;
  size_t i = SkipSpace(body.data(), 1, body.size());
  while (body[i] != '}') {
    size_t key_end = ValueEnd(body, i);
    std::string key = Unquote(body.substr(i, key_end - i));
    size_t value_start =
        SkipSpace(body.data(), SkipSpace(body.data(), key_end, body.size()) + 1, body.size());
    size_t value_end = ValueEnd(body, value_start);
    object.members_.push_back({std::move(key), body.substr(value_start, value_end - value_start)});
    i = SkipSpace(body.data(), value_end, body.size());
    if (body[i] == ',') {
      i = SkipSpace(body.data(), i + 1, body.size());
    }
  }
  return object;
}

Result<std::string> DecodeString(std::string_view raw, std::string_view field) {
  auto value = CheckValue(raw);
  if (!value) {
    return Fail(value.error());
  }
  if (value->front() == 'n') {
    return std::string();
  }
  if (value->front() != '"') {
    return Fail(TypeError(*value, field, "string"));
  }
  return Unquote(*value);
}

Result<bool> DecodeBool(std::string_view raw, std::string_view field) {
  auto value = CheckValue(raw);
  if (!value) {
    return Fail(value.error());
  }
  if (*value == "true") {
    return true;
  }
  if (*value == "false" || *value == "null") {
    return false;
  }
  return Fail(TypeError(*value, field, "bool"));
}

Result<std::vector<std::string_view>> DecodeArray(std::string_view raw, std::string_view field) {
  auto value = CheckValue(raw);
  if (!value) {
    return Fail(value.error());
  }
  std::vector<std::string_view> elements;
  if (value->front() == 'n') {
    return elements;
  }
  if (value->front() != '[') {
    return Fail(TypeError(*value, field, "array"));
  }
  std::string_view body = *value;
  size_t i = SkipSpace(body.data(), 1, body.size());
  while (body[i] != ']') {
    size_t end = ValueEnd(body, i);
    elements.push_back(body.substr(i, end - i));
    i = SkipSpace(body.data(), end, body.size());
    if (body[i] == ',') {
      i = SkipSpace(body.data(), i + 1, body.size());
    }
  }
  return elements;
}

}  // namespace corvane::json
