// What a part of a document does to the containers open around it, found sixty-four bytes at a
// time, without walking its tokens: the first pass of re-indenting a document in parts on
// several threads (json/parted_indent.cpp), which must know the containers open at each part's
// start before the parts before it are walked. Included after scan.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/scan.h"

namespace corvane::json::detail {

/// What the brackets outside strings of a part do to the containers open at its start: close
/// as many as `closes` has (the kinds '{' or '[' they must be, innermost first), then leave
/// `opens` open (outermost first). `broken` when no containers could: a bracket that closes
/// the other kind, or nesting past kMaxDepth.
struct NestingChange {
  std::string closes;
  std::string opens;
  bool broken = false;
  bool spaced = false;  // white space outside strings

  void Take(char bracket) {
    if (bracket == '{' || bracket == '[') {
      broken |= opens.size() == kMaxDepth;
      opens.push_back(bracket);
      return;
    }
    const char open = bracket == '}' ? '{' : '[';
    if (opens.empty()) {
      broken |= closes.size() == kMaxDepth;
      closes.push_back(open);
    } else if (opens.back() == open) {
      opens.pop_back();
    } else {
      broken = true;
    }
  }
};

/// A part's nesting under both guesses of its start: outside a string ([0]) or inside one ([1]).
struct PartSummary {
  NestingChange change[2];
  bool odd_quotes = false;  // the part ends inside a string if and only if it began outside

  void Clear() {
    for (NestingChange& c : change) {
      c.closes.clear();
      c.opens.clear();
      c.broken = c.spaced = false;
    }
    odd_quotes = false;
  }
};

namespace classify {

/// The bytes of a block that a summary looks at, byte k as bit k.
struct Block {
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t brackets = 0;  // { } [ ]
  uint64_t spaces = 0;    // JSON white space
};

/// Bit k set where an odd number of bits 0..k of `x` are set: with the quotation marks as `x`,
/// the bytes from an opening mark up to its closing one.
inline uint64_t PrefixXor(uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) {
    x ^= x << shift;
  }
  return x;
}

/// The bytes of a block that backslashes escape; `carry` says the block's first byte is one,
/// and is left saying so of the next block's.
inline uint64_t Escaped(uint64_t backslashes, uint64_t& carry) {
  uint64_t escaped = carry;
  carry = 0;
  uint64_t escapes = backslashes & ~escaped;
  while (escapes != 0) {
    const int k = std::countr_zero(escapes);
    if (k == 63) {
      carry = 1;
      break;
    }
    escaped |= uint64_t{2} << k;
    escapes &= ~((uint64_t{4} << k) - 1);  // the escaped byte escapes nothing
  }
  return escaped;
}

namespace swar {
inline constexpr uint64_t kOnes = 0x0101010101010101;
inline constexpr uint64_t kHigh = 0x8080808080808080;
inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
// The high bit of each byte of `w` that equals `c`.
inline uint64_t BytesEqual(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLow7) + kLow7) | x) & kHigh;
}
// The high bits of the eight bytes as eight bits, byte k as bit k.
inline uint64_t HighBits(uint64_t m) { return ((m >> 7) * 0x0102040810204080) >> 56; }
}  // namespace swar

// Setting bit 5 maps '[' to '{' and ']' to '}', and nothing else onto either.

/// The block of sixty-four bytes at `at`, with plain 64-bit arithmetic.
inline Block Portable(const char* at) {
  Block b;
  for (int k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, at + 8 * k, 8);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
    const uint64_t lowered = w | (swar::kOnes * 0x20);
    const int shift = 8 * k;
    b.quotes |= swar::HighBits(swar::BytesEqual(w, '"')) << shift;
    b.backslashes |= swar::HighBits(swar::BytesEqual(w, '\\')) << shift;
    b.brackets |= swar::HighBits(swar::BytesEqual(lowered, '{') | swar::BytesEqual(lowered, '}'))
                  << shift;
    b.spaces |= swar::HighBits(swar::BytesEqual(w, ' ') | swar::BytesEqual(w, '\n') |
                               swar::BytesEqual(w, '\r') | swar::BytesEqual(w, '\t'))
                << shift;
  }
  return b;
}

#if defined(JSON_SCAN_SSE2)
/// Portable with sixteen-byte vectors.
inline Block Sse2(const char* at) {
  __m128i quotes[4], backslashes[4], brackets[4], spaces[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i low = _mm_or_si128(v, _mm_set1_epi8(0x20));
    quotes[k] = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    backslashes[k] = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    brackets[k] = _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8('{')),
                               _mm_cmpeq_epi8(low, _mm_set1_epi8('}')));
    spaces[k] = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
  }
  auto bits = [](const __m128i(&m)[4]) { return simd::Bits(m[0], m[1], m[2], m[3]); };
  return {bits(quotes), bits(backslashes), bits(brackets), bits(spaces)};
}
#endif

#ifdef JSON_SCAN_AVX2
/// Portable with thirty-two-byte vectors. Call it only where HasAvx2().
[[JSON_SCAN_AVX2_TARGET]] inline Block Avx2(const char* at) {
  __m256i quotes[2], backslashes[2], brackets[2], spaces[2];
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * k));
    const __m256i low = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    quotes[k] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
    backslashes[k] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
    brackets[k] = _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8('{')),
                                  _mm256_cmpeq_epi8(low, _mm256_set1_epi8('}')));
    spaces[k] = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                                _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                                _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))));
  }
  // simd::Bits by hand: a lambda would not carry the target's instructions.
  return {simd::Bits(quotes[0], quotes[1]), simd::Bits(backslashes[0], backslashes[1]),
          simd::Bits(brackets[0], brackets[1]), simd::Bits(spaces[0], spaces[1])};
}
#endif

}  // namespace classify

/// The summary of the part [from, to) of `p`: the byte at `from` is not escaped (the one before
/// it is no backslash). Reads nothing outside the part.
template <classify::Block (*kClassify)(const char*)>
[[gnu::always_inline]] inline void SummariseWith(const char* p, size_t from, size_t to,
                                                 PartSummary& summary) {
  summary.Clear();
  uint64_t escape_carry = 0;
  uint64_t in_string = 0;  // all ones inside a string, under the first guess
  uint64_t quote_count = 0;
  for (size_t at = from; at < to; at += 64) {
    classify::Block b;
    if (to - at >= 64) {
      b = kClassify(p + at);
    } else {
      char last[64] = {};  // zero bytes are none of the bytes looked for
      std::memcpy(last, p + at, to - at);
      b = kClassify(last);
    }
    const uint64_t escaped = b.backslashes == 0 && escape_carry == 0
                                 ? 0
                                 : classify::Escaped(b.backslashes, escape_carry);
    const uint64_t quotes = b.quotes & ~escaped;
    const uint64_t inside = classify::PrefixXor(quotes) ^ in_string;
    in_string = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
    quote_count += static_cast<uint64_t>(std::popcount(quotes));
    if (b.spaces != 0) {
      summary.change[0].spaced |= (b.spaces & ~inside) != 0;
      summary.change[1].spaced |= (b.spaces & inside) != 0;
    }
    for (uint64_t brackets = b.brackets; brackets != 0; brackets &= brackets - 1) {
      const int k = std::countr_zero(brackets);
      summary.change[(inside >> k) & 1].Take(p[at + static_cast<size_t>(k)]);
    }
  }
  summary.odd_quotes = (quote_count & 1) != 0;
}

#ifdef JSON_SCAN_AVX2
[[JSON_SCAN_AVX2_TARGET]] inline void SummariseAvx2(const char* p, size_t from, size_t to,
                                                    PartSummary& summary) {
  SummariseWith<classify::Avx2>(p, from, to, summary);
}
#endif

/// SummariseWith by the fastest path this build and processor have.
inline void Summarise(const char* p, size_t from, size_t to, PartSummary& summary) {
#ifdef JSON_SCAN_AVX2
  if (HasAvx2()) {
    SummariseAvx2(p, from, to, summary);
    return;
  }
#endif
#if defined(JSON_SCAN_SSE2)
  SummariseWith<classify::Sse2>(p, from, to, summary);
#else
  SummariseWith<classify::Portable>(p, from, to, summary);
#endif
}

}  // namespace corvane::json::detail
