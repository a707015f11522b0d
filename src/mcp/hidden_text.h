// The hidden-text filter: characters a person reviewing a text never sees but a model reads.
#pragma once

#include <cstddef>
#include <string>

namespace corvane::mcp {

/// Whether `rune` is removed wherever it stands: control characters other than tab, line feed
/// and carriage return; bidirectional embeddings, overrides and isolates; zero-width and other
/// invisible formatting characters; tag characters (kept only inside an emoji tag sequence).
bool IsHiddenRune(char32_t rune);

/// Removes hidden characters from the string values (and keys) of `json`, a valid JSON text,
/// whether written raw or escaped ("\u202e"). Zero-width joiners stay between two visible
/// characters, one variation selector after a visible character, and tag characters in an emoji
/// tag sequence (a flag of a region). A byte that is not UTF-8 becomes U+FFFD, so that no
/// character forms where one was removed. Returns how many characters were removed.
size_t RemoveHiddenText(std::string& json);

}  // namespace corvane::mcp
