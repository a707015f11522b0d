// The JSON layer: validity, compaction, re-indentation and string encoding of raw JSON text.
// Every operation works on the bytes as given: numbers, escapes and member order pass through
// untouched, and nothing recurses on the nesting depth of its input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::json {

/// Whether strings in compacted output get the escapes for <, >, &, U+2028 and U+2029
/// (used when raw values are embedded in encoded documents).
enum class HTMLEscape { kNo, kYes };

/// What compaction does with bytes of strings that are not UTF-8: keep them as they are, or
/// write \ufffd in place of each (for output that must be valid UTF-8 whatever came in).
enum class InvalidUTF8 { kKeep, kReplace };

/// True when `text` is exactly one JSON value with optional white space around it.
bool Valid(std::string_view text);

/// Appends `text` to `out` without white space between tokens. Fails, leaving `out` as it was,
/// when `text` is not exactly one valid value.
Result<void> Compact(std::string& out, std::string_view text, HTMLEscape escape,
                     InvalidUTF8 invalid = InvalidUTF8::kKeep);

/// Appends `text` re-indented to `out`: every line after the first starts with `prefix`, each
/// nesting level adds `indent`, a colon is followed by one space, empty containers become "{}"
/// and "[]", tokens are copied byte for byte, and white space after the top-level value is
/// copied unchanged. Fails, leaving `out` as it was, when `text` is not exactly one valid value.
Result<void> Indent(std::string& out, std::string_view text, std::string_view prefix,
                    std::string_view indent);

/// Whether Indent re-indents `size` bytes on helper threads as well: a large document, on a
/// machine with several processors. (Their first use starts them.)
bool IndentsInParts(size_t size);

/// The room to set aside for Indent's output of `size` bytes of compact text, which it about
/// doubles. A guess: deeply nested text needs more, and the output then grows as a string does.
constexpr size_t IndentedSizeGuess(size_t size) { return 2 * size + 64; }

/// Appends `text` as a JSON string literal with the standard escaping: \" \\ \b \f \n \r \t,
/// other controls as \u00XX, <, >, & as \u003c, \u003e, \u0026, U+2028 and U+2029 escaped, and
/// each byte of invalid UTF-8 as \ufffd.
void EncodeString(std::string& out, std::string_view text);

}  // namespace corvane::json
