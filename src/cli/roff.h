// Text for manual pages in roff with the man(7) macros: escaping and the blocks pages are made of.
#pragma once

#include <string>
#include <string_view>

namespace corvane::cli::roff {

/// `text` as roff input that prints exactly `text`: backslash, hyphen, quotes and every
/// character outside ASCII escaped, and no line starting as a control line. Invalid UTF-8
/// prints as U+FFFD. Cannot fail.
std::string Escape(std::string_view text);

/// `text` escaped and set in bold, the font switched back to roman after it.
std::string Bold(std::string_view text);

/// `text` escaped and set in italics, the font switched back to roman after it.
std::string Italic(std::string_view text);

/// `text` as one double-quoted macro argument (for .TH).
std::string Argument(std::string_view text);

/// A date ("2026-12-16") as a double-quoted macro argument, its hyphens left as they are:
/// man readers parse the date of .TH only in that form. Other characters are escaped as by
/// Argument. Cannot fail.
std::string DateArgument(std::string_view date);

/// One line of escaped text to be filled, broken at blanks into input lines of at most 80
/// bytes (lint tools ask for that); a word longer than that stays whole on its own line.
/// Ends with a newline. Cannot fail.
std::string FilledLines(std::string_view escaped);

/// Where a block of paragraphs stands: at the level of a section, or inside the indented body
/// of a list entry (.TP), where a paragraph macro would end the entry.
enum class Placement { kSection, kEntry };

/// Plain text as roff paragraphs: blank lines separate paragraphs, lines of a paragraph are
/// filled, and lines that start with a tab are shown as typed (commands to copy), indented.
/// Ends with a newline unless `text` is blank. Cannot fail.
std::string Paragraphs(std::string_view text, Placement placement);

}  // namespace corvane::cli::roff
