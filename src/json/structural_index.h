// The structural index of the fast walk: the bytes a walk over compact text must stop at,
// found sixty-four at a time as bit masks. Included by scan.h, after its vector helpers.
#pragma once

namespace corvane::json::detail {

/// Bit k set where an odd number of bits 0..k of `x` are set: with the quotation marks as `x`,
/// the bytes from an opening mark up to its closing one.
inline uint64_t PrefixXor(uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) {
    x ^= x << shift;
  }
  return x;
}

/// The stops of one block from its classes, byte k as bit k: every quotation mark, backslash
/// and control character (`always`), and the `separators` outside strings. `in_string` is all
/// ones when the block starts inside a string, and is left so for the next block.
[[gnu::always_inline]] inline uint64_t BlockStops(uint64_t quotes, uint64_t always,
                                                  uint64_t separators, uint64_t& in_string) {
  const uint64_t inside = PrefixXor(quotes) ^ in_string;
  in_string = static_cast<uint64_t>(static_cast<int64_t>(inside) >> 63);
  return always | (separators & ~inside);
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

// The high bit of each byte of `w` below 0x20.
inline uint64_t BytesBelowSpace(uint64_t w) { return ~(((w & kLow7) + kOnes * 0x60) | w) & kHigh; }

// The high bits of the eight bytes as eight bits, byte k as bit k.
inline uint64_t HighBits(uint64_t m) { return ((m >> 7) * 0x0102040810204080) >> 56; }

}  // namespace swar

// The separators are , : { } [ ] and the space. Setting bit 5 maps '[' to '{' and ']' to '}';
// the other bytes it maps onto one of these are control characters, which are stops anyway.

/// BlockStops of the sixty-four bytes at `at` with plain 64-bit arithmetic, eight at a time.
inline uint64_t BlockStopsPortable(const char* at, uint64_t& in_string) {
  uint64_t quotes = 0, always = 0, separators = 0;
  for (int k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, at + 8 * k, 8);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
    const uint64_t lowered = w | (swar::kOnes * 0x20);
    const uint64_t q = swar::BytesEqual(w, '"');
    const uint64_t s = swar::BytesEqual(lowered, '{') | swar::BytesEqual(lowered, '}') |
                       swar::BytesEqual(lowered, ',') | swar::BytesEqual(lowered, ':') |
                       swar::BytesEqual(lowered, ' ');
    const int shift = 8 * k;
    quotes |= swar::HighBits(q) << shift;
    always |= swar::HighBits(q | swar::BytesEqual(w, '\\') | swar::BytesBelowSpace(w)) << shift;
    separators |= swar::HighBits(s) << shift;
  }
  return BlockStops(quotes, always, separators, in_string);
}

#if defined(JSON_SCAN_SSE2)
/// BlockStopsPortable with sixteen-byte vectors.
inline uint64_t BlockStopsSse2(const char* at, uint64_t& in_string) {
  const __m128i bit5 = _mm_set1_epi8(0x20), max_control = _mm_set1_epi8(0x1F);
  __m128i quotes[4], always[4], separators[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i low = _mm_or_si128(v, bit5);
    quotes[k] = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    always[k] = _mm_or_si128(_mm_or_si128(quotes[k], _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                             _mm_cmpeq_epi8(_mm_max_epu8(v, max_control), max_control));
    separators[k] = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8('{')),
                                              _mm_cmpeq_epi8(low, _mm_set1_epi8('}'))),
                                 _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(',')),
                                                           _mm_cmpeq_epi8(low, _mm_set1_epi8(':'))),
                                              _mm_cmpeq_epi8(low, _mm_set1_epi8(' '))));
  }
  auto bits = [](const __m128i(&m)[4]) { return simd::Bits(m[0], m[1], m[2], m[3]); };
  return BlockStops(bits(quotes), bits(always), bits(separators), in_string);
}
#endif

#ifdef JSON_SCAN_AVX2
/// BlockStopsPortable with thirty-two-byte vectors. Call it only where HasAvx2().
[[JSON_SCAN_AVX2_TARGET]] inline uint64_t BlockStopsAvx2(const char* at, uint64_t& in_string) {
  const __m256i bit5 = _mm256_set1_epi8(0x20), max_control = _mm256_set1_epi8(0x1F);
  __m256i quotes[2], always[2], separators[2];
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * k));
    const __m256i low = _mm256_or_si256(v, bit5);
    quotes[k] = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
    always[k] =
        _mm256_or_si256(_mm256_or_si256(quotes[k], _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
                        _mm256_cmpeq_epi8(_mm256_max_epu8(v, max_control), max_control));
    separators[k] = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8('{')),
                        _mm256_cmpeq_epi8(low, _mm256_set1_epi8('}'))),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8(',')),
                                        _mm256_cmpeq_epi8(low, _mm256_set1_epi8(':'))),
                        _mm256_cmpeq_epi8(low, _mm256_set1_epi8(' '))));
  }
  auto bits = [](const __m256i(&m)[2]) { return simd::Bits(m[0], m[1]); };
  return BlockStops(bits(quotes), bits(always), bits(separators), in_string);
}
#endif

/// BlockStops of the sixty-four bytes at `at`, by the fastest path this build and processor
/// have.
inline uint64_t BlockStopsHere(const char* at, uint64_t& in_string) {
#ifdef JSON_SCAN_AVX2
  if (HasAvx2()) {
    return BlockStopsAvx2(at, in_string);
  }
#endif
#if defined(JSON_SCAN_SSE2)
  return BlockStopsSse2(at, in_string);
#else
  return BlockStopsPortable(at, in_string);
#endif
}

/// The stops of compact text from a token's start, in order: every quotation mark, backslash
/// and control character, and the separators outside strings. Blocks are classified as the walk
/// reaches them, the in-string state carried from one to the next. A backslash is a stop and
/// the marks after it are taken as they come, so a walk must leave the index at its first
/// backslash (the strings after an escaped mark would be wrong).
class StructuralIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  /// Indexes `p` from `from`, which is outside any string, in blocks that start before `limit`;
  /// the sixty-four bytes from each block's start must be readable.
  StructuralIndex(const char* p, size_t from, size_t limit)
      : p_(p), next_block_(from), limit_(limit) {
    Find();
  }

  /// The offset of the next stop, kNone past the blocks indexed.
  size_t Peek() const { return next_; }
  /// Passes over the stop Peek() returned.
  void Next() {
    stops_ &= stops_ - 1;
    Find();
  }

 private:
  void Find() {
    while (stops_ == 0) {
      if (next_block_ >= limit_) {
        next_ = kNone;
        return;
      }
      stops_ = BlockStopsHere(p_ + next_block_, in_string_);
      base_ = next_block_;
      next_block_ += 64;
    }
    next_ = base_ + static_cast<size_t>(std::countr_zero(stops_));
  }

  const char* p_;
  size_t next_block_;
  size_t limit_;
  size_t base_ = 0;
  uint64_t stops_ = 0;
  uint64_t in_string_ = 0;
  size_t next_ = kNone;
};

/// Whether the `n` bytes at `s` are exactly one number or literal.
inline bool IsScalarToken(const char* s, size_t n) {
  switch (s[0]) {
    case 't':
      return n == 4 && std::memcmp(s, "true", 4) == 0;
    case 'f':
      return n == 5 && std::memcmp(s, "false", 5) == 0;
    case 'n':
      return n == 4 && std::memcmp(s, "null", 4) == 0;
    default:
      break;
  }
  size_t k = s[0] == '-' ? 1 : 0;
  auto digits = [&] {
    const size_t first = k;
    while (k < n && IsDigit(s[k])) {
      ++k;
    }
    return k > first;
  };
  if (k < n && s[k] == '0') {
    ++k;
  } else if (!digits()) {
    return false;
  }
  if (k < n && s[k] == '.' && (++k, !digits())) {
    return false;
  }
  if (k < n && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    if (k < n && (s[k] == '+' || s[k] == '-')) {
      ++k;
    }
    if (!digits()) {
      return false;
    }
  }
  return k == n;
}

}  // namespace corvane::json::detail
