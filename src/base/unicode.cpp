// UTF-8 decoding and encoding, and lookups in the generated Unicode tables.
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>

#include "base/unicode_tables.h"

namespace corvane::unicode {
namespace {

using tables::CaseRange;
using tables::Range;

// Whether `rune` lies in one of the sorted, disjoint `ranges`.
bool InRanges(const Range* ranges, size_t size, char32_t rune) {
  // With sorted, disjoint ranges, the first one whose hi is not below rune is the only one that
  // could hold it, so the search compares hi alone and a single test of lo settles the answer. A
  // rune past the last range leaves it at end, which must be tested before it is read.
  const Range* end = ranges + size;
  const Range* it =
      std::lower_bound(ranges, end, rune, [](const Range& r, char32_t c) { return r.hi < c; });
  return it != end && it->lo <= rune;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The last character of `text` as DecodeRune would read it, and its length; invalid bytes
// count one at a time.
Decoded DecodeLastRune(std::string_view text) {
  if (text.empty()) {
    return {kRuneError, 0};
  }
  // A character is at most four bytes: find where the last one could start.
  size_t start = text.size() - 1;
  // The limit keeps the backward walk to the last four bytes, so a long run of continuation bytes
  // costs no more than a short one.
  size_t limit = text.size() >= 4 ? text.size() - 4 : 0;
  while (start > limit && IsContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  Decoded d = DecodeRune(text.substr(start));
  // The decoded character must end exactly at the end of the text. For "A" followed by a lone
  // 0x80, start moves back to the "A", which decodes with size 1; 0 + 1 is not 2, so the last byte
  // counts as one invalid byte.
  if (start + d.size != text.size()) {
    return {kRuneError, 1};
  }
  return d;
}

}  // namespace

Decoded DecodeRune(std::string_view text) {
  if (text.empty()) {
    return {kRuneError, 0};
  }
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and fail
  // the comparisons below.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    return {b0, 1};
  }
  size_t size;
  char32_t rune;
  // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte sequences start at 0xC2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, rune = b0 & 0x0F;
    if (b0 == 0xE0) {
      lo = 0xA0;
    }
    if (b0 == 0xED) {
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, rune = b0 & 0x07;
    if (b0 == 0xF0) {
      lo = 0x90;
    }
    if (b0 == 0xF4) {
      hi = 0x8F;
    }
  } else {
    return {kRuneError, 1};
  }
  // The length is tested first because byte(1) may not exist in a truncated sequence.
  if (text.size() < size || byte(1) < lo || byte(1) > hi) {
    return {kRuneError, 1};
  }
  for (size_t i = 1; i < size; ++i) {
    if (!IsContinuation(byte(i))) {
      return {kRuneError, 1};
    }
    // Each continuation byte adds six bits. For E2 82 AC the rune goes from 0x2 to 0x82 and then
    // to 0x20AC.
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  return {rune, size};
}

bool IsValidUTF8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;  // the common case, without a decode
      continue;
    }
    Decoded d = DecodeRune(text.substr(at));
    // The size is part of the test because a properly encoded U+FFFD also decodes to kRuneError,
    // but with size 3.
    if (d.rune == kRuneError && d.size == 1) {
      return false;
    }
    at += d.size;
  }
  return true;
}

void AppendRune(std::string& out, char32_t rune) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them first keeps the
  // appended bytes well-formed.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    rune = kRuneError;
  }
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

bool IsPrint(char32_t rune) {
  if (rune < 0x80) {
    return rune >= 0x20 && rune < 0x7F;
  }
  return InRanges(tables::kPrintRanges, tables::kPrintRangesSize, rune);
}

bool IsSpace(char32_t rune) {
  return InRanges(tables::kSpaceRanges, tables::kSpaceRangesSize, rune);
}

char32_t ToLower(char32_t rune) {
  if (rune < 0x80) {
    return rune >= 'A' && rune <= 'Z' ? rune + 32 : rune;
  }
  const CaseRange* begin = tables::kLowerRanges;
  const CaseRange* end = begin + tables::kLowerRangesSize;
  const CaseRange* it =
      std::lower_bound(begin, end, rune, [](const CaseRange& r, char32_t c) { return r.hi < c; });
  // A range may map just every stride-th character. With lo 0x100 and stride 2, 0x102 is mapped
  // while 0x101 comes back unchanged.
  if (it == end || rune < it->lo || (rune - it->lo) % it->stride != 0) {
    return rune;
  }
  // The sum is signed so that a negative delta can move the character down.
  return static_cast<char32_t>(static_cast<int64_t>(rune) + it->delta);
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    Decoded d = DecodeRune(text);
    if (!IsSpace(d.rune)) {
      break;  // invalid bytes decode as U+FFFD, which is not white space
    }
    text.remove_prefix(d.size);
  }
  while (!text.empty()) {
    Decoded d = DecodeLastRune(text);
    if (!IsSpace(d.rune)) {
      break;
    }
    text.remove_suffix(d.size);
  }
  return text;
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = DecodeRune(text);
    if (d.size == 1 && d.rune == kRuneError) {
      // The raw byte is copied because AppendRune would turn it into the three bytes of U+FFFD.
      out.push_back(text[0]);
    } else {
      AppendRune(out, ToLower(d.rune));
    }
    text.remove_prefix(d.size);
  }
  return out;
}

}  // namespace corvane::unicode
