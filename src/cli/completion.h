// Shell completion: the `completion` commands that print scripts, and the hidden commands that
// answer the scripts' requests with candidates.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/writer.h"
#include "cli/command.h"

namespace corvane::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };
enum class Descriptions { kShow, kHide };

/// Names of the hidden commands that the scripts call with the words of the command line.
inline constexpr std::string_view kCompleteCommand = "__complete";
inline constexpr std::string_view kCompleteNoDescCommand = "__completeNoDesc";

/// Directive bit of the last output line (":<n>"): do not fall back to file names.
inline constexpr int kNoFileCompletion = 4;

/// The `completion` group of `program`: one subcommand per shell, each printing its script to
/// the output writer and accepting --no-descriptions.
std::unique_ptr<Command> NewCompletionCommand(std::string_view program);

/// A hidden command that writes the candidates for the words after it (`__complete` with
/// descriptions, `__completeNoDesc` without). It never parses flags.
std::unique_ptr<Command> NewCompleteCommand(Descriptions descriptions);

/// Writes the completion candidates for a command line of `root`: `words` are the words after
/// the program name, the last being the (possibly empty) word under the cursor. One line per
/// candidate ("name" or "name\tdescription"), then ":<directive>". Returns the write's error.
Result<void> WriteCompletions(Command& root, const Args& words, Descriptions descriptions,
                              Writer& out);

/// The script for `shell` that completes `program` by calling its hidden complete command.
std::string CompletionScript(Shell shell, std::string_view program, Descriptions descriptions);

}  // namespace corvane::cli
