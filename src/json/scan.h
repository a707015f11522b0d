// The JSON scanner shared by validation, compaction, re-indentation and decoding: one pass over
// the bytes, an explicit stack instead of recursion, and tokens handed to a sink as raw spans.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A build with FORCE_PORTABLE_PATHS takes the byte-by-byte path that processors without these
// vectors take, so that it is tested on every machine.
#if defined(__SSE2__) && !defined(FORCE_PORTABLE_PATHS)
#define JSON_SCAN_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(FORCE_PORTABLE_PATHS)
#include <immintrin.h>
#define JSON_SCAN_AVX2 1
// The instructions that the AVX2 code may use: AVX2 and the bit instructions of the same
// processors (tzcnt and lzcnt for the masks).
#define JSON_SCAN_AVX2_TARGET gnu::target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif

#include "base/result.h"

namespace corvane::json::detail {

/// Containers nest at most this deep; deeper input is rejected rather than walked.
inline constexpr size_t kMaxDepth = 10000;

/// Where a walk is: at `pos`, a token boundary outside strings, a value expected there or
/// (`after`) just ended, inside the containers `inside` ('{' or '[', outermost first).
struct WalkPoint {
  size_t pos = 0;
  bool after = false;
  std::string inside;
};

/// Where and why scanning stopped.
struct Failure {
  enum class Kind { kNone, kEnd, kChar, kDepth };
  Kind kind = Kind::kNone;
  size_t offset = 0;
  const char* context = "";  ///< what the scanner was looking for, for kChar
  char expected = 0;         ///< the letter a literal needed instead, or 0
};

/// The lower-case message for `failure` in `text`, e.g. "invalid character 'x' looking for
/// beginning of value" or "unexpected end of JSON input".
std::string Describe(const Failure& failure, std::string_view text);

/// JSON white space: space, tab, line feed and carriage return.
inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The offset of the first byte at or after `i` that is not JSON white space (or `n`).
inline size_t SkipSpace(const char* p, size_t i, size_t n) {
  while (i < n && static_cast<unsigned char>(p[i]) <= ' ' && IsSpace(p[i])) {
    ++i;
  }
  return i;
}

#if defined(JSON_SCAN_SSE2)
namespace simd {

// The comparison results of four sixteen-byte vectors as one mask of 64 bits, byte k as bit k.
inline uint64_t Bits(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
  return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m0))} |
         uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m1))} << 16 |
         uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m2))} << 32 |
         uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m3))} << 48;
}

// The letters a backslash may escape without more (not "u", whose digits follow).
inline __m128i SimpleEscapeLetter(__m128i v) {
  __m128i m = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('b')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('f')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('n')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('r')));
  return _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('t')));
}

// Given the backslashes of a block (none escaped from before it), the bytes right after a run
// of odd length: the ones those runs escape. A run that reaches the last bit is left out.
inline uint64_t EscapedAfterRuns(uint64_t backslash) {
  constexpr uint64_t kEven = 0x5555555555555555;
  uint64_t starts = backslash & ~(backslash << 1);
  // Adding a run's start bit to it carries to the bit after the run.
  uint64_t after_even_starts = (backslash + (starts & kEven)) & ~backslash;
  uint64_t after_odd_starts = (backslash + (starts & ~kEven)) & ~backslash;
  return (after_even_starts & ~kEven) | (after_odd_starts & kEven);
}

// One block of sixty-four bytes of a string body at `i`: `stop` marks its quotation marks and
// control characters, `slashes` its backslashes and `simple` (looked at only when there are
// any) the letters an escape may have without more checking. Returns true with `i` at the
// first byte the body cannot pass over, else moves `i` to where the next block starts.
[[gnu::always_inline]] inline bool StopInBlock(uint64_t stop, uint64_t slashes, uint64_t simple,
                                               size_t& i) {
  if (slashes != 0) {
    uint64_t escaped = EscapedAfterRuns(slashes);
    stop &= ~escaped;
    if (uint64_t other = escaped & ~simple; other != 0) {
      // Stop at the backslash of the first escape that needs more checking.
      stop |= uint64_t{1} << (std::countr_zero(other) - 1);
    }
    if (stop == 0) {
      // A run of backslashes at the end may escape the next block's first byte: the next
      // block starts with the run.
      int run = std::countl_one(slashes);
      i += run == 0 || run == 64 ? 64 : 64 - run;
      return false;
    }
  } else if (stop == 0) {
    i += 64;
    return false;
  }
  i += std::countr_zero(stop);
  return true;
}

// The quotation marks, backslashes and control characters among the sixteen bytes at `at`,
// byte k as bit k.
inline unsigned StopsIn16(const char* at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i max_control = _mm_set1_epi8(0x1F);
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_max_epu8(v, max_control), max_control));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

}  // namespace simd
#endif

/// SkipPlainStringBytes (below) with sixteen-byte vectors, or byte by byte without SSE2.
inline size_t SkipPlainStringBytesSse2(const char* p, size_t i, size_t n) {
#if defined(JSON_SCAN_SSE2)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i max_control = _mm_set1_epi8(0x1F);
  // Sixty-four bytes at a time, escapes included: strings are most of a reply's bytes, and
  // their escapes come every few dozen bytes.
  while (i + 64 <= n) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    auto stops = [&](__m128i v) {
      return _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                          _mm_cmpeq_epi8(_mm_max_epu8(v, max_control), max_control));
    };
    uint64_t stop = simd::Bits(stops(v0), stops(v1), stops(v2), stops(v3));
    uint64_t slashes = simd::Bits(_mm_cmpeq_epi8(v0, backslash), _mm_cmpeq_epi8(v1, backslash),
                                  _mm_cmpeq_epi8(v2, backslash), _mm_cmpeq_epi8(v3, backslash));
    uint64_t simple = slashes == 0
                          ? 0
                          : simd::Bits(simd::SimpleEscapeLetter(v0), simd::SimpleEscapeLetter(v1),
                                       simd::SimpleEscapeLetter(v2), simd::SimpleEscapeLetter(v3));
    if (simd::StopInBlock(stop, slashes, simple, i)) {
      return i;
    }
  }
  // Sixteen bytes at a time near the end.
  while (i + 16 <= n) {
    if (unsigned mask = simd::StopsIn16(p + i); mask != 0) {
      return i + std::countr_zero(mask);
    }
    i += 16;
  }
#endif
  while (i < n && p[i] != '"' && p[i] != '\\' && static_cast<unsigned char>(p[i]) >= 0x20) {
    ++i;
  }
  return i;
}

#ifdef JSON_SCAN_AVX2
namespace simd {

[[JSON_SCAN_AVX2_TARGET]] inline uint64_t Bits(__m256i low, __m256i high) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(low))} |
         uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

[[JSON_SCAN_AVX2_TARGET]] inline __m256i Stops(__m256i v) {
  const __m256i max_control = _mm256_set1_epi8(0x1F);
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                         _mm256_cmpeq_epi8(_mm256_max_epu8(v, max_control), max_control));
}

[[JSON_SCAN_AVX2_TARGET]] inline __m256i SimpleEscapeLetter(__m256i v) {
  __m256i m = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/')));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('b')));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('f')));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('n')));
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('r')));
  return _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('t')));
}

}  // namespace simd

/// SkipPlainStringBytesSse2 with thirty-two-byte vectors, for processors with AVX2: the same
/// result for the same bytes, in about half the instructions. Call it only where HasAvx2().
[[JSON_SCAN_AVX2_TARGET]] inline size_t SkipPlainStringBytesAvx2(const char* p, size_t i,
                                                                 size_t n) {
  const __m256i backslash = _mm256_set1_epi8('\\');
  while (i + 64 <= n) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    uint64_t stop = simd::Bits(simd::Stops(v0), simd::Stops(v1));
    uint64_t slashes =
        simd::Bits(_mm256_cmpeq_epi8(v0, backslash), _mm256_cmpeq_epi8(v1, backslash));
    uint64_t simple =
        slashes == 0 ? 0 : simd::Bits(simd::SimpleEscapeLetter(v0), simd::SimpleEscapeLetter(v1));
    if (simd::StopInBlock(stop, slashes, simple, i)) {
      return i;
    }
  }
  return SkipPlainStringBytesSse2(p, i, n);
}

/// Whether this processor runs SkipPlainStringBytesAvx2 (see JSON_SCAN_AVX2_TARGET).
inline bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }();
  return has;
}
#endif

/// The offset of the first byte at or after `i` that a string body cannot pass over as plain
/// text: a quotation mark, a backslash or a control character (or `n`). Backslash escapes that
/// need no more checking (all but \u and invalid ones) may be passed over as well, but never
/// half of one: the result is `n` or the start of a quotation mark, control character or escape.
inline size_t SkipPlainStringBytes(const char* p, size_t i, size_t n) {
#ifdef JSON_SCAN_AVX2
  // Most strings are short (keys, identifiers, dates): their first thirty-two bytes are looked
  // at here, and only longer ones go on to the blocks.
  if (i + 32 <= n) {
    size_t from = i + 32;
    // Identifiers and time stamps are a little over sixteen bytes: both halves in one mask.
    if (uint32_t mask = simd::StopsIn16(p + i) | uint32_t{simd::StopsIn16(p + i + 16)} << 16;
        mask != 0) {
      from = i + std::countr_zero(mask);
      if (p[from] != '\\') {
        return from;
      }
    }
    return HasAvx2() ? SkipPlainStringBytesAvx2(p, from, n) : SkipPlainStringBytesSse2(p, from, n);
  }
#endif
  return SkipPlainStringBytesSse2(p, i, n);
}

/// Walks one JSON value and hands its tokens to a sink with these members:
///   Open(char) / Close(char)   a non-empty object or array starts / ends
///   Empty(char open)           an object or array without members ("{ }" included)
///   Comma() / Colon()          separators
///   String(span)               a string (key or value) with its quotes, escapes untouched
///   Scalar(span)               a number or a literal
/// A resumable scanner (kResumable) also walks text that is still arriving: its sink has
/// Mark() and Rewind() as well, and Rewind() must undo every token since the last Mark().
template <class Sink, bool kResumable = false>
class Scanner {
 public:
  Scanner(std::string_view text, Sink& sink) : p_(text.data()), n_(text.size()), sink_(sink) {}

  /// Scans the value that starts at `pos` after optional white space; on success moves `pos`
  /// just past it and returns true, else records the failure and returns false.
  bool ScanValue(size_t& pos) { return Walk(pos, 0, false); }

  /// Scans `text` from now on: the same document, or another one.
  void SetText(std::string_view text) {
    p_ = text.data();
    n_ = text.size();
  }

  /// Scans on from `pos` as the walk that reached it would, inside the open containers `kinds`
  /// ('{' or '[', outermost first), a value expected there or (`after`) just ended; a token
  /// boundary outside strings. Returns as ScanValue does, except that a walk that reaches
  /// `limit` where a value has just ended stops there, before what follows, with stopped() true
  /// and `pos` where it stopped (past `limit` when no value ended at it).
  bool ScanOn(size_t& pos, std::string_view kinds, bool after, size_t limit) {
    std::memcpy(open_, kinds.data(), kinds.size());
    limit_ = limit;
    stopped_ = false;
    return Walk(pos, kinds.size(), after);
  }
  /// After ScanOn stopped: the containers open where it stopped, outermost first.
  bool stopped() const { return stopped_; }
  std::string_view stopped_inside() const { return std::string_view(open_, stop_depth_); }

  /// How far Continue got.
  enum class Progress { kDone, kMore, kFailed };

  /// Resumable scanners only: walks on over `text`, all the text so far (it may have moved),
  /// from where the last call stopped; `final` says that no more text follows. Returns kDone
  /// once the value is complete (its end is end()), kMore when the text stops inside it, and
  /// kFailed on a syntax error (failure()). The tokens given to the sink since its last Mark()
  /// are undone before kMore.
  Progress Continue(std::string_view text, bool final);

  /// The offset just past the value, after Continue returned kDone.
  size_t end() const { return resume_.pos; }

  const Failure& failure() const { return failure_; }

  /// Resumable scanners only: forgets the first `n` bytes of the text, which must lie before
  /// where the scan resumes (needed_from()); later calls pass the text without them.
  void Drop(size_t n) {
    resume_.pos -= n;
    retry_at_ = retry_at_ > n ? retry_at_ - n : 0;
    failure_.offset = failure_.offset > n ? failure_.offset - n : 0;
  }
  /// Resumable scanners only: the offset from which Continue needs the text; the tokens before
  /// it are with the sink for good.
  size_t needed_from() const { return resume_.pos; }
  /// Resumable scanners only: whether white space between tokens was passed over.
  bool spaced() const { return spaced_; }

  /// Resumable scanners only: where Continue starts again, and the containers open there.
  bool resumes_after() const { return resume_.after; }
  std::string_view resumes_inside() const { return std::string_view(open_, resume_.depth); }
  /// Resumable scanners only: makes Continue start again at `pos`, a value having just ended
  /// there inside the containers `kinds`: the tokens before it were taken elsewhere, with white
  /// space between them if `spaced`.
  void ResumeAt(size_t pos, std::string_view kinds, bool spaced) {
    std::memcpy(open_, kinds.data(), kinds.size());
    resume_ = {pos, kinds.size(), true};
    starved_ = false;
    spaced_ |= spaced;
  }

 private:
  // Where a resumable scan starts again: a value is expected at `pos`, or one has just ended.
  struct Resume {
    size_t pos = 0;
    size_t depth = 0;
    bool after = false;
  };

  bool Walk(size_t& pos, size_t depth, bool after);
  // The text Fast leaves to Walk at the end: more than its reads past a token's start.
  static constexpr size_t kFastMargin = 64;
  bool Fast(size_t& pos, size_t& depth, bool& after);
  bool FastKey(size_t& i, char before);
  size_t Skip(size_t i) {
    size_t j = SkipSpace(p_, i, n_);
    if constexpr (kResumable) {
      spaced_ |= j != i;
    }
    return j;
  }
  void Mark(size_t i, size_t depth, bool after) {
    if constexpr (kResumable) {
      resume_ = {i, depth, after};
      sink_.Mark();
    }
  }
  // Whether the text may continue past n_, so that reaching n_ proves nothing yet.
  bool MayContinue() const { return kResumable && !final_; }

  bool Value(size_t& i, size_t& depth);
  bool Key(size_t& i);
  bool String(size_t& i);
  bool Escape(size_t& i);
  bool Number(size_t& i);
  bool Digits(size_t& i, const char* context);
  bool Literal(size_t& i, std::string_view word, const char* context);

  bool FailEnd() {
    starved_ = MayContinue();
    return Fail(Failure::Kind::kEnd, n_, "");
  }
  bool FailChar(size_t i, const char* context) {
    return i >= n_ ? FailEnd() : Fail(Failure::Kind::kChar, i, context);
  }
  bool Fail(Failure::Kind kind, size_t i, const char* context) {
    failure_ = {kind, i, context, 0};
    return false;
  }

  const char* p_;
  size_t n_;
  Sink& sink_;
  Failure failure_;
  // The kind of each open container, '{' or '[', innermost last.
  char open_[kMaxDepth];
  // Resumable scans only.
  Resume resume_;
  bool final_ = false;
  bool starved_ = false;  // the last walk ran out of text that may still continue
  size_t retry_at_ = 0;   // the text length at which a starved walk is worth trying again
  bool spaced_ = false;   // white space was passed over between tokens
  // ScanOn only: where a walk stops once a value has ended, and where it stopped.
  size_t limit_ = SIZE_MAX;
  bool stopped_ = false;
  size_t stop_depth_ = 0;
};

// Flattened: the token scanners and the sink's calls are inlined into this loop, which makes a
// large document's re-indenting measurably faster (bench/results.md, "flattened").
template <class Sink, bool kResumable>
[[gnu::flatten]] bool Scanner<Sink, kResumable>::Walk(size_t& pos, size_t depth, bool after) {
  size_t i = pos;
  for (;;) {
    if (n_ > kFastMargin && !Fast(i, depth, after)) {
      return false;
    }
    if (!after) {
      // Here a value is expected; after an opening bracket or a key another one is.
      Mark(i, depth, false);
      size_t outer = depth;
      if (!Value(i, depth)) {
        return false;
      }
      if (depth > outer) {
        continue;
      }
    }
    after = false;
    // Here a value has ended: close containers until one continues after a comma.
    for (;;) {
      if (depth == 0) {
        pos = i;
        return true;
      }
      Mark(i, depth, true);
      i = Skip(i);
      if (i >= limit_) {
        stopped_ = true;
        stop_depth_ = depth;
        pos = i;
        return true;
      }
      if (i == n_) {
        return FailEnd();
      }
      char c = p_[i];
      char open = open_[depth - 1];
      if (c == ',') {
        sink_.Comma();
        ++i;
        if (open == '{' && !Key(i)) {
          return false;
        }
        break;
      }
      if (c != (open == '{' ? '}' : ']')) {
        return FailChar(i, open == '{' ? "after object key:value pair" : "after array element");
      }
      sink_.Close(c);
      --depth;
      ++i;
    }
  }
}

// Scans a scalar, an empty container, or the opening of a container (pushing it and, for an
// object, scanning its first key).
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Value(size_t& i, size_t& depth) {
  i = Skip(i);
  if (i == n_) {
    return FailEnd();
  }
  switch (p_[i]) {
    case '"':
      return String(i);
    case '{':
    case '[': {
      if (depth == kMaxDepth) {
        return Fail(Failure::Kind::kDepth, i, "");
      }
      char open = p_[i];
      char close = open == '{' ? '}' : ']';
      size_t j = Skip(i + 1);
      if (j == n_ && MayContinue()) {
        return FailEnd();
      }
      if (j < n_ && p_[j] == close) {
        sink_.Empty(open);
        i = j + 1;
        return true;
      }
      sink_.Open(open);
      open_[depth++] = open;
      i = j;
      return open == '[' || Key(i);
    }
    case 't':
      return Literal(i, "true", "in literal true");
    case 'f':
      return Literal(i, "false", "in literal false");
    case 'n':
      return Literal(i, "null", "in literal null");
    default:
      if (p_[i] == '-' || IsDigit(p_[i])) {
        return Number(i);
      }
      return FailChar(i, "looking for beginning of value");
  }
}

// Scans an object key and the colon after it.
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Key(size_t& i) {
  i = Skip(i);
  if (i == n_) {
    return FailEnd();
  }
  if (p_[i] != '"') {
    return FailChar(i, "looking for beginning of object key string");
  }
  if (!String(i)) {
    return false;
  }
  i = Skip(i);
  if (i == n_) {
    return FailEnd();
  }
  if (p_[i] != ':') {
    return FailChar(i, "after object key");
  }
  sink_.Colon();
  ++i;
  return true;
}

template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::String(size_t& i) {
  size_t start = i++;
  for (;;) {
    i = SkipPlainStringBytes(p_, i, n_);
    if (i == n_) {
      return FailEnd();
    }
    if (p_[i] == '"') {
      break;
    }
    if (p_[i] != '\\') {
      return FailChar(i, "in string literal");
    }
    if (!Escape(i)) {
      return false;
    }
  }
  ++i;
  sink_.String(std::string_view(p_ + start, i - start));
  return true;
}

// Checks the escape whose backslash is at `i` and moves past it.
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Escape(size_t& i) {
  ++i;
  if (i == n_) {
    return FailEnd();
  }
  switch (p_[i]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      ++i;
      return true;
    case 'u':
      for (size_t k = 1; k <= 4; ++k) {
        if (i + k == n_) {
          return FailEnd();
        }
        char h = p_[i + k];
        if (!IsDigit(h) && !((h | 0x20) >= 'a' && (h | 0x20) <= 'f')) {
          return FailChar(i + k, "in \\u hexadecimal character escape");
        }
      }
      i += 5;
      return true;
    default:
      return FailChar(i, "in string escape code");
  }
}

template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Number(size_t& i) {
  size_t start = i;
  if (p_[i] == '-') {
    ++i;
  }
  if (i < n_ && p_[i] == '0') {
    ++i;
  } else if (!Digits(i, "in numeric literal")) {
    return false;
  }
  if (i < n_ && p_[i] == '.') {
    ++i;
    if (!Digits(i, "after decimal point in numeric literal")) {
      return false;
    }
  }
  if (i < n_ && (p_[i] == 'e' || p_[i] == 'E')) {
    ++i;
    if (i < n_ && (p_[i] == '+' || p_[i] == '-')) {
      ++i;
    }
    if (!Digits(i, "in exponent of numeric literal")) {
      return false;
    }
  }
  if (i == n_ && MayContinue()) {
    return FailEnd();
  }
  sink_.Scalar(std::string_view(p_ + start, i - start));
  return true;
}

// Moves past one or more digits.
template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Digits(size_t& i, const char* context) {
  if (i == n_) {
    return FailEnd();
  }
  if (!IsDigit(p_[i])) {
    return FailChar(i, context);
  }
  while (i < n_ && IsDigit(p_[i])) {
    ++i;
  }
  return true;
}

template <class Sink, bool kResumable>
bool Scanner<Sink, kResumable>::Literal(size_t& i, std::string_view word, const char* context) {
  if (n_ - i >= word.size() && std::memcmp(p_ + i, word.data(), word.size()) == 0) {
    sink_.Scalar(std::string_view(p_ + i, word.size()));
    i += word.size();
    return true;
  }
  for (size_t k = 1;; ++k) {
    if (i + k == n_) {
      return FailEnd();
    }
    if (p_[i + k] != word[k]) {
      failure_ = {Failure::Kind::kChar, i + k, context, word[k]};
      return false;
    }
  }
}

template <class Sink, bool kResumable>
typename Scanner<Sink, kResumable>::Progress Scanner<Sink, kResumable>::Continue(
    std::string_view text, bool final) {
  static_assert(kResumable);
  p_ = text.data();
  n_ = text.size();
  final_ = final;
  // A token cut by the end of the text is scanned again from its start: waiting until the
  // text has grown by the length already scanned keeps long tokens from being scanned over
  // and over.
  if (starved_ && !final && n_ < retry_at_) {
    return Progress::kMore;
  }
  starved_ = false;
  size_t pos = resume_.pos;
  if (Walk(pos, resume_.depth, resume_.after)) {
    resume_ = {pos, 0, false};
    return Progress::kDone;
  }
  if (!starved_) {
    return Progress::kFailed;
  }
  sink_.Rewind();
  retry_at_ = n_ + (n_ - resume_.pos);
  return Progress::kMore;
}

/// A sink that ignores every token: scanning with it only checks the syntax.
struct NullSink {
  void Open(char) {}
  void Close(char) {}
  void Empty(char) {}
  void Comma() {}
  void Colon() {}
  void String(std::string_view) {}
  void Scalar(std::string_view) {}
};

/// Scans `text` as exactly one value with optional white space around it, handing the tokens to
/// `sink`, from `from` on (where a walk from the start would be). Returns the offset where the
/// white space after the value starts, or the syntax error.
template <class Sink>
Result<size_t> ScanDocument(std::string_view text, Sink& sink, const WalkPoint& from = {}) {
  Scanner<Sink> scanner(text, sink);
  size_t end = from.pos;
  if (!scanner.ScanOn(end, from.inside, from.after, SIZE_MAX)) {
    return Fail(Describe(scanner.failure(), text));
  }
  size_t rest = SkipSpace(text.data(), end, text.size());
  if (rest != text.size()) {
    return Fail(Describe({Failure::Kind::kChar, rest, "after top-level value", 0}, text));
  }
  return end;
}

}  // namespace corvane::json::detail

#include "json/fast_walk.h"
