// Reading a command line: which words name subcommands, and the flags among the words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace corvane::cli {

/// How to treat a flag that the command does not know when deciding whether it takes a value.
enum class UnknownFlags { kTakeValue, kTakeNoValue };

/// True when `word` is a flag of `command` written without "=" whose value is the next word
/// (long or one-letter, also the last letter of a group such as -ai).
bool TakesNextWord(const Command& command, std::string_view word, UnknownFlags unknown);

/// The known flag of `command` whose value is the word after `word` (as for TakesNextWord), or
/// nullptr.
const Flag* FlagTakingNextWord(const Command& command, std::string_view word);

/// Indexes of the words that may name subcommands: neither flags nor flag values, before any
/// "--". Unknown flags are assumed to take a value (a flag of a deeper command).
std::vector<size_t> CommandWordIndexes(const Command& command, const Args& words);

/// Parses the flags among `words` for `command`, setting their values, and returns the
/// positional arguments. Fails with the framework's flag messages ("unknown flag: --x", ...).
Result<Args> ParseFlags(const Command& command, const Args& words);

/// The deepest command named by the leading non-flag words, and the words left for it.
struct Found {
  Command* command;
  Args rest;
};

/// Walks down from `root` as far as the words name subcommands. Never fails by itself.
Found FindCommand(Command& root, const Args& words);

/// True when every word after `command` must name one of its subcommands: a group (subcommands
/// and no handler), or a root with subcommands and no argument rule of its own.
bool TakesOnlySubcommands(const Command& command);

/// Fails with "unknown command %q for %q%s" (the word, the command path, the suggestions of
/// SuggestionsFor) when `found` stopped, at a command that takes only subcommands, before a
/// word that names none of them.
Result<void> CheckUnknownCommand(const Found& found);

/// Names of the available subcommands of `command` (hidden ones and `help` excluded) within
/// an edit distance of 2 of `typed` or starting with it, case ignored, in the order added.
std::vector<std::string> SuggestionsFor(const Command& command, std::string_view typed);

}  // namespace corvane::cli
