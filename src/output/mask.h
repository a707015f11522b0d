// Hiding the API key in everything corvane writes about a failure or an exchange.
#pragma once

#include <string>
#include <string_view>

#include "base/writer.h"

namespace corvane::output {

/// What stands in for the key wherever it would be shown.
inline constexpr std::string_view kKeyMask = "***";

/// Keys shorter than this are left alone: masking them would hide ordinary words.
inline constexpr size_t kMinMaskedKey = 8;

/// Returns `text` with every occurrence of `key` replaced by kKeyMask: as is, with characters
/// written as JSON escapes (\/, \u0061 in either case, surrogate pairs) or percent-encoded
/// (%2F), in any mix. A key shorter than kMinMaskedKey changes nothing. A valid JSON document
/// stays valid: matches are replaced inside strings, and a number showing the key becomes the
/// string "***" (only a key made of JSON punctuation that spans tokens can break it). Throws
/// std::bad_alloc only when the copy does not fit in memory.
std::string MaskKey(std::string_view text, std::string_view key);

/// MaskKey for `prefix`, the first bytes of a longer text: the cut may fall inside a spelling of
/// the key, which then cannot be told from other text, so the end of the masked prefix is
/// dropped too (the longest spelling of the key less one byte). No part of the key shows,
/// whatever the cut. Throws std::bad_alloc only when the copy does not fit in memory.
std::string MaskKeyInPrefix(std::string_view prefix, std::string_view key);

/// A Writer that masks `key` (with MaskKey) in each write before passing it on to `inner`.
/// The key is read at each write, so it may be set after the writer was made.
class MaskingWriter final : public Writer {
 public:
  MaskingWriter(Writer& inner, const std::string& key);
  /// Fails with `inner`'s error, or without writing anything when the masked copy does not fit
  /// in memory ("not enough memory to mask the API key in N bytes of output").
  Result<void> Write(std::string_view bytes) override;

 private:
  Writer& inner_;
  const std::string& key_;
};

}  // namespace corvane::output
