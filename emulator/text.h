// Small text helpers of the emulator: hex, HTML escaping, percent-decoding, case and blanks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::emulator {

/// The bytes of `bytes` as lower-case hexadecimal, two digits each.
std::string HexEncode(std::string_view bytes);

/// `text` with & < > " ' written as HTML character references, safe inside elements and
/// quoted attributes.
std::string HtmlEscape(std::string_view text);

/// `text` with every %XX replaced by its byte; "+" stays "+". Nullopt when a "%" is not
/// followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);

/// Whether `text` holds only the characters of `allowed` (an ASCII set) and is not empty.
bool OnlyChars(std::string_view text, std::string_view allowed);

}  // namespace corvane::emulator
