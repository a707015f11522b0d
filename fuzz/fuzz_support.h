// Helpers shared by the fuzz targets: invariant checks that stop the run on the failing input,
// UTF-8 validity, splitting an input into fields, and the lines the differential scripts read.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace corvane::fuzz {

/// Aborts (so that libFuzzer keeps the input) when `condition` is false, naming the invariant.
inline void Check(bool condition, const char* invariant) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
  }
}

/// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
inline bool IsValidUTF8(std::string_view text) { return unicode::IsValidUTF8(text); }

/// `text` with each invalid byte replaced by U+FFFD, as decoders and the store read it back.
inline std::string WithInvalidBytesReplaced(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    unicode::Decoded d = unicode::DecodeRune(text);
    unicode::AppendRune(out, d.rune);
    text.remove_prefix(d.size);
  }
  return out;
}

/// `text` cut at every `separator` byte (an input without one is a single field).
inline std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t at = text.find(separator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return fields;
    }
    text.remove_prefix(at + 1);
  }
}

/// Lower-case hexadecimal digits of `bytes`: fields of differential lines survive any byte.
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

/// When $CORVANE_FUZZ_DIFF names a file, appends "<kind> <hex field> ..." to it, one line per
/// call, for scripts/fuzz_differential.py to check against Python's libraries. Does nothing
/// otherwise, so that fuzzing itself does no I/O.
inline void DiffLine(std::string_view kind, const std::vector<std::string_view>& fields) {
  static FILE* out = [] {
    const char* path = std::getenv("CORVANE_FUZZ_DIFF");  // NOLINT(concurrency-mt-unsafe)
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  if (out == nullptr) {
    return;
  }
  std::string line(kind);
  for (std::string_view field : fields) {
    line += ' ';
    line += Hex(field);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace corvane::fuzz
