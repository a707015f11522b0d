// libFuzzer target for the escapes we apply to outside text: query names and values, item
// identifiers in paths, and %q quoting of texts and single characters. Each escape must decode
// back to what it was given; quoting is read back with a Go-style unquote written here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "client/query.h"
#include "fuzz_support.h"
#include "json/decode.h"
#include "json/json.h"

namespace {

using namespace corvane;
using fuzz::Check;

// Reads `count` hex digits at the start of `text`, or nullopt.
std::optional<char32_t> ReadHex(std::string_view& text, size_t count) {
  if (text.size() < count) return std::nullopt;
  char32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    int digit = HexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  text.remove_prefix(count);
  return value;
}

// The text between `quote` characters read as Go's strconv.Unquote reads it: the one-letter
// escapes, \\, an escaped quote of the same kind, \xNN and \NNN bytes, \uNNNN and \UNNNNNNNN
// characters (no surrogates, none past U+10FFFF). Anything else, an unescaped quote or newline
// included, is not a quoted text: nullopt.
std::optional<std::string> GoUnquote(std::string_view quoted, char quote) {
  if (quoted.size() < 2 || quoted.front() != quote || quoted.back() != quote) return std::nullopt;
  std::string_view text = quoted.substr(1, quoted.size() - 2);
  std::string out;
  while (!text.empty()) {
    char c = text.front();
    if (c == quote || c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      text.remove_prefix(1);
      continue;
    }
    if (text.size() < 2) return std::nullopt;
    char kind = text[1];
    text.remove_prefix(2);
    constexpr std::string_view kLetters = "abfnrtv";
    constexpr std::string_view kControls = "\a\b\f\n\r\t\v";
    if (size_t at = kLetters.find(kind); at != std::string_view::npos) {
      out.push_back(kControls[at]);
    } else if (kind == '\\' || kind == quote) {
      out.push_back(kind);
    } else if (kind == 'x') {
      std::optional<char32_t> byte = ReadHex(text, 2);
      if (!byte) return std::nullopt;
      out.push_back(static_cast<char>(*byte));
    } else if (kind >= '0' && kind <= '7') {
      if (text.size() < 2 || text[0] < '0' || text[0] > '7' || text[1] < '0' || text[1] > '7') {
        return std::nullopt;
      }
      int value = (kind - '0') * 64 + (text[0] - '0') * 8 + (text[1] - '0');
      if (value > 255) return std::nullopt;
      out.push_back(static_cast<char>(value));
      text.remove_prefix(2);
    } else if (kind == 'u' || kind == 'U') {
      std::optional<char32_t> rune = ReadHex(text, kind == 'u' ? 4 : 8);
      if (!rune || *rune > 0x10FFFF || (*rune >= 0xD800 && *rune <= 0xDFFF)) return std::nullopt;
      unicode::AppendRune(out, *rune);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Percent-decoding as a server reads a query (plus is a space) or a path segment.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int high = HexDigitValue(text[i + 1]);
      int low = HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Only unreserved bytes, the extra bytes `allowed`, and %XX with capital hex digits.
bool OnlyEscapedForm(std::string_view text, std::string_view allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      for (char digit : text.substr(i + 1, 2)) {
        if (HexDigitValue(digit) < 0 || (digit >= 'a' && digit <= 'f')) return false;
      }
      i += 2;
    } else if (!IsUnreserved(c) && allowed.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

void CheckEscapes(std::string_view text) {
  std::string query = client::EscapeQueryComponent(text);
  std::string id = client::EscapeID(text);
  fuzz::DiffLine("escape", {text, query, id});
  Check(OnlyEscapedForm(query, "+"), "query escaping leaves only safe bytes");
  Check(PercentDecode(query, true) == std::string(text), "query escaping decodes back");
  Check(OnlyEscapedForm(id, "$&+:=@"), "identifier escaping leaves only safe bytes");
  Check(PercentDecode(id, false) == std::string(text), "an escaped identifier decodes back");
}

// Names and values alternate between NUL bytes; Encode must give them back in name order.
void CheckQuery(std::string_view input) {
  std::vector<std::string_view> fields = fuzz::SplitFields(input, '\0');
  client::Query query;
  std::map<std::string, std::vector<std::string>> expected;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    query.Add(std::string(fields[i]), std::string(fields[i + 1]));
    expected[std::string(fields[i])].emplace_back(fields[i + 1]);
  }
  Check(query.empty() == expected.empty(), "a query with values is not empty");
  std::string encoded = query.Encode();
  std::vector<std::pair<std::string, std::string>> read;
  if (!encoded.empty()) {
    for (std::string_view pair : fuzz::SplitFields(encoded, '&')) {
      size_t equals = pair.find('=');
      Check(equals != std::string_view::npos, "every pair has =");
      std::optional<std::string> name = PercentDecode(pair.substr(0, equals), true);
      std::optional<std::string> value = PercentDecode(pair.substr(equals + 1), true);
      Check(name && value, "pairs decode");
      read.emplace_back(std::move(*name), std::move(*value));
    }
  }
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const auto& [name, values] : expected) {
    for (const std::string& value : values) wanted.emplace_back(name, value);
    const std::string* first = query.Get(name);
    Check(first != nullptr && *first == values.front(), "Get gives the first value");
  }
  Check(read == wanted, "Encode gives every pair back, names in byte order");
  if (!expected.empty()) {
    const std::string& name = expected.begin()->first;
    query.Set(name, "only");
    const std::string* first = query.Get(name);
    Check(first != nullptr && *first == "only", "Set replaces the values");
  }
}

// QuoteJSON is JSON whatever the text, the same bytes as Quote wherever those were JSON, and
// reads back as the text (each byte that is not UTF-8 as U+FFFD).
void CheckQuoteJSON(std::string_view text, const std::string& quoted) {
  std::string as_json = QuoteJSON(text);
  Check(json::Valid(as_json), "QuoteJSON writes JSON");
  Check(fuzz::IsValidUTF8(as_json), "QuoteJSON writes valid UTF-8");
  if (json::Valid(quoted)) Check(as_json == quoted, "QuoteJSON keeps what %q wrote as JSON");
  if (fuzz::IsValidUTF8(text)) {
    Result<std::string> back = json::DecodeString(as_json, "text");
    Check(back.has_value() && *back == text, "QuoteJSON reads back as the text given");
  }
}

void CheckQuote(std::string_view text) {
  std::string quoted = Quote(text);
  CheckQuoteJSON(text, quoted);
  Check(fuzz::IsValidUTF8(quoted), "quoted text is valid UTF-8");
  for (unsigned char c : quoted) {
    Check(c >= 0x20 && c != 0x7f, "quoted text holds no control byte");
  }
  std::optional<std::string> back = GoUnquote(quoted, '"');
  Check(back.has_value() && *back == text, "quoted text unquotes to the bytes given");

  // One character: the first rune of the text, and the number in its first four bytes.
  std::vector<char32_t> runes = {unicode::DecodeRune(text).rune};
  if (text.size() >= 4) {
    char32_t raw = 0;
    for (size_t i = 0; i < 4; ++i) raw = raw << 8 | static_cast<unsigned char>(text[i]);
    runes.push_back(raw);
    runes.push_back(raw & 0x1FFFFF);
  }
  for (char32_t rune : runes) {
    std::string quoted_rune = QuoteRune(rune);
    Check(fuzz::IsValidUTF8(quoted_rune), "a quoted character is valid UTF-8");
    std::optional<std::string> rune_back = GoUnquote(quoted_rune, '\'');
    bool valid = rune <= 0x10FFFF && (rune < 0xD800 || rune > 0xDFFF);
    std::string expected;
    unicode::AppendRune(expected, valid ? rune : unicode::kRuneError);
    Check(rune_back.has_value() && *rune_back == expected, "a quoted character unquotes to it");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckEscapes(text);
  CheckQuery(text);
  CheckQuote(text);
  return 0;
}
