// Help and usage texts of commands, and the built-in `help [command]` command.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace corvane::cli {

/// The command's long (or short) description, a blank line, then its usage text.
std::string HelpText(const Command& command);

/// "Usage:", the available subcommands, the flags, the inherited flags, and the pointer to
/// "<path> [command] --help" when the command has subcommands.
std::string UsageText(const Command& command);

/// `help [command]`: prints the help of the command that the words name to the root's output.
/// Fails with "unknown help topic [`word` ...]" when the words name no command (a word is left
/// over), or with the write's error.
std::unique_ptr<Command> NewHelpCommand();

}  // namespace corvane::cli
