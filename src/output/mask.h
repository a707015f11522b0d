// Hiding the API key in everything corvane writes about a failure or an exchange.
#pragma once

#include <string>
#include <string_view>

namespace corvane::output {

/// What stands in for the key wherever it would be shown.
inline constexpr std::string_view kKeyMask = "***";

/// Keys shorter than this are left alone: masking them would hide ordinary words.
inline constexpr size_t kMinMaskedKey = 8;

/// Returns `text` with every occurrence of `key` (as is, and as it reads inside a JSON string)
/// replaced by kKeyMask. A key shorter than kMinMaskedKey changes nothing. A JSON document stays
/// valid JSON, since the mask needs no escaping.
std::string MaskKey(std::string_view text, std::string_view key);

}  // namespace corvane::output
