// Manual pages (roff, man(7) macros) made from a command tree, or from a plain usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace corvane::cli {

/// The header line of every page: all plain text, escaped by the generator.
struct ManPageInfo {
  std::string source;         ///< program and version: "corvane 1.2.0"
  std::string date;           ///< "2026-12-16"
  std::string manual;         ///< the title of the manual: "Corvane Manual"
  std::string section = "1";  ///< the manual section
};

/// One entry of a section: a term, set in bold, and the text about it.
struct ManEntry {
  std::string term;
  std::string text;  ///< plain text as for ManSection::text
};

/// A section that the command tree cannot tell (ENVIRONMENT, FILES, EXIT STATUS). Plain text:
/// blank lines separate paragraphs and lines that start with a tab are shown as typed.
struct ManSection {
  std::string title;
  std::string text = {};               ///< paragraphs before the entries
  std::vector<ManEntry> entries = {};  ///< shown as a list of terms
};

/// What a page says beyond its command.
struct ManPageExtras {
  /// DESCRIPTION in place of the command's long description, which help keeps showing; plain
  /// text as for ManSection::text. Empty: the long description.
  std::string description = {};
  std::string example = {};                ///< EXAMPLES: commands, one per line, shown as typed
  std::vector<ManSection> sections = {};   ///< after the options, in this order
  std::vector<std::string> see_also = {};  ///< pages of section 1 besides those of the tree
};

/// The name of a command's page: its path with '-' for the blanks ("corvane-cases-list").
std::string ManPageName(const Command& command);

/// The commands that get a page: `root` and every available descendant (IsAvailable), depth
/// first in the tree's order.
std::vector<const Command*> ManPageCommands(const Command& root);

/// The page of `command`: NAME (the short description), SYNOPSIS, DESCRIPTION, COMMANDS (every
/// runnable available command below it), OPTIONS, GLOBAL OPTIONS (inherited flags), the extra
/// sections, EXAMPLES, SEE ALSO (root, parent, subcommands, extras). The flags show their
/// default values as help does. Cannot fail.
std::string ManPage(const Command& command, const ManPageInfo& info, const ManPageExtras& extras);

/// The page of a program whose --help is a plain usage text: a first line "Usage: <synopsis>",
/// paragraphs (DESCRIPTION), then sections headed "<Title>:" whose rows "  -x, --name VALUE  text"
/// (text continued on further indented lines) become lists. `summary` is the NAME line's text.
/// Fails with "usage text has no \"Usage:\" line" when the first line is not one.
Result<std::string> ManPageFromUsage(std::string_view program, std::string_view summary,
                                     std::string_view usage, const ManPageInfo& info,
                                     const ManPageExtras& extras);

}  // namespace corvane::cli
