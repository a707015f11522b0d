// Lexical path handling: joining and cleaning without touching the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::platform {

/// `path` cleaned lexically: repeated and trailing "/" removed, "." elements dropped, ".."
/// elements resolved against the element before them ("/.." stays "/"). Empty text gives ".".
std::string CleanPath(std::string_view path);

/// The non-empty `parts` joined with "/" and cleaned; empty text when every part is empty.
std::string JoinPath(std::initializer_list<std::string_view> parts);

}  // namespace corvane::platform
