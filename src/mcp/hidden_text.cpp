// Removing invisible characters from JSON strings, raw or escaped, in one pass per string.
#include "mcp/hidden_text.h"

#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"

namespace corvane::mcp {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kWavingBlackFlag = 0x1F3F4;
constexpr char32_t kCancelTag = 0xE007F;

bool IsVariationSelector(char32_t rune) {
  return (rune >= 0xFE00 && rune <= 0xFE0F) || (rune >= 0xE0100 && rune <= 0xE01EF);
}

bool IsTag(char32_t rune) { return rune >= 0xE0000 && rune <= 0xE007F; }

// Characters kept only where visible text needs them.
bool IsContextual(char32_t rune) {
  return rune == kZeroWidthNonJoiner || rune == kZeroWidthJoiner || IsVariationSelector(rune) ||
         IsTag(rune);
}

// One character of a string token: where it is written and what it is.
struct Piece {
  size_t begin;
  size_t end;
  char32_t rune;
};

// The value of the four hex digits at `at`, or -1.
int32_t Hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) {
    return -1;
  }
  int32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    int digit = HexDigitValue(text[i]);
    if (digit < 0) {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Reads the character at `at` inside a string token (not its closing quote).
Piece ReadPiece(std::string_view text, size_t at) {
  if (text[at] != '\\') {
    unicode::Decoded decoded = unicode::DecodeRune(text.substr(at));
    return {at, at + decoded.size, decoded.rune};
  }
  char kind = at + 1 < text.size() ? text[at + 1] : '\\';
  switch (kind) {
    case 'b':
      return {at, at + 2, 0x08};
    case 'f':
      return {at, at + 2, 0x0C};
    case 'n':
      return {at, at + 2, 0x0A};
    case 'r':
      return {at, at + 2, 0x0D};
    case 't':
      return {at, at + 2, 0x09};
    case 'u':
      break;
    default:
      return {at, at + 2, static_cast<char32_t>(kind)};
  }
  int32_t unit = Hex4(text, at + 2);
  if (unit < 0) {
    return {at, at + 2, unicode::kRuneError};
  }
  if (unit >= 0xD800 && unit <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
    int32_t low = Hex4(text, at + 8);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      char32_t rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                      (static_cast<char32_t>(low) - 0xDC00);
      return {at, at + 12, rune};
    }
  }
  return {at, at + 6, static_cast<char32_t>(unit)};
}

// How many pieces from `at` form the tags of an emoji tag sequence (tag letters, digits or
// spaces ended by the cancel tag); 0 when they do not.
size_t TagSequenceLength(const std::vector<Piece>& pieces, size_t at) {
  size_t i = at;
  while (i < pieces.size() && pieces[i].rune >= 0xE0020 && pieces[i].rune <= 0xE007E) {
    ++i;
  }
  if (i == at || i == pieces.size() || pieces[i].rune != kCancelTag) {
    return 0;
  }
  return i - at + 1;
}

// A byte that starts no valid UTF-8 sequence (read as U+FFFD on its own).
bool IsInvalidByte(std::string_view json, const Piece& piece) {
  return piece.rune == unicode::kRuneError && piece.end - piece.begin == 1 &&
         json[piece.begin] != '\\';
}

// What the last kept character of a string was.
enum class Previous { kNothing, kVisible, kSelector, kJoiner };

// Marks which pieces of one string stay; returns how many are removed.
size_t Choose(const std::vector<Piece>& pieces, std::vector<bool>& keep) {
  keep.assign(pieces.size(), true);
  size_t removed = 0;
  Previous previous = Previous::kNothing;
  for (size_t i = 0; i < pieces.size(); ++i) {
    char32_t rune = pieces[i].rune;
    bool drop = false;
    if (rune == kWavingBlackFlag) {
      i += TagSequenceLength(pieces, i + 1);
    } else if (rune == kZeroWidthJoiner || rune == kZeroWidthNonJoiner) {
      bool visible_next = i + 1 < pieces.size() && !IsHiddenRune(pieces[i + 1].rune) &&
                          !IsContextual(pieces[i + 1].rune);
      drop = (previous != Previous::kVisible && previous != Previous::kSelector) || !visible_next;
    } else if (IsVariationSelector(rune)) {
      // One selector chooses the form of the character before it; more carry nothing visible.
      drop = previous != Previous::kVisible;
    } else {
      drop = IsHiddenRune(rune) || IsTag(rune);
    }
    if (drop) {
      keep[i] = false;
      ++removed;
      continue;
    }
    previous = rune == kZeroWidthJoiner || rune == kZeroWidthNonJoiner ? Previous::kJoiner
               : IsVariationSelector(rune)                             ? Previous::kSelector
                                                                       : Previous::kVisible;
  }
  return removed;
}

}  // namespace

bool IsHiddenRune(char32_t rune) {
  if (rune < 0x20) {
    return rune != '\t' && rune != '\n' && rune != '\r';
  }
  if (rune >= 0x7F && rune <= 0x9F) {
    return true;
  }
  switch (rune) {
    case 0x00AD:  // soft hyphen
    case 0x034F:  // combining grapheme joiner
    case 0x115F:  // Hangul fillers
    case 0x1160:
    case 0x3164:
    case 0xFFA0:
    case 0x17B4:  // Khmer inherent vowels
    case 0x17B5:
    case 0x180E:  // Mongolian vowel separator
    case 0x200B:  // zero width space
    case 0xFEFF:  // zero width no-break space
      return true;
    default:
      break;
  }
  return (rune >= 0x202A && rune <= 0x202E) ||    // embeddings and overrides
         (rune >= 0x2060 && rune <= 0x206F) ||    // word joiner, invisible operators, isolates
         (rune >= 0xFFF9 && rune <= 0xFFFB) ||    // interlinear annotation
         (rune >= 0x1D173 && rune <= 0x1D17A) ||  // musical formatting
         (rune >= 0x1BCA0 && rune <= 0x1BCA3);    // shorthand format controls
}

size_t RemoveHiddenText(std::string& json) {
  bool candidate = false;
  for (char c : json) {
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x7F) {
      candidate = true;
      break;
    }
  }
  if (!candidate) {
    return 0;  // plain ASCII without escapes holds nothing invisible
  }
  std::string out;
  out.reserve(json.size());
  std::vector<Piece> pieces;
  std::vector<bool> keep;
  size_t removed = 0;
  size_t i = 0;
  while (i < json.size()) {
    if (json[i] != '"') {
      out += json[i++];
      continue;
    }
    out += json[i++];
    pieces.clear();
    while (i < json.size() && json[i] != '"') {
      pieces.push_back(ReadPiece(json, i));
      i = pieces.back().end;
    }
    removed += Choose(pieces, keep);
    for (size_t p = 0; p < pieces.size(); ++p) {
      if (!keep[p]) {
        continue;
      }
      if (IsInvalidByte(json, pieces[p])) {
        // Written as U+FFFD: the bytes around a removed character must not join into a new one.
        out += "\xEF\xBF\xBD";
      } else {
        out.append(json, pieces[p].begin, pieces[p].end - pieces[p].begin);
      }
    }
    if (i < json.size()) {
      out += json[i++];
    }
  }
  json = std::move(out);
  return removed;
}

}  // namespace corvane::mcp
