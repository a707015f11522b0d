// Commands of the framework: a tree of named commands with flags, argument rules and handlers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/writer.h"
#include "cli/flag.h"

namespace corvane::cli {

class Command;

using Args = std::vector<std::string>;

/// Runs a command with the positional arguments left after flag parsing.
using Handler = std::function<Result<void>(Command&, const Args&)>;

/// Checks the positional arguments of a command before its handler runs. `max` is the most
/// arguments the rule accepts (-1: no limit); shell completion uses it.
struct ArgRule {
  std::function<Result<void>(const Command&, const Args&)> check = {};
  int max = -1;
};

/// Accepts no arguments; fails with "unknown command %q for %q" (first argument, command path).
ArgRule NoArgs();
/// Accepts exactly `n`; fails with "accepts %d arg(s), received %d".
ArgRule ExactArgs(int n);
/// Accepts at most `n`; fails with "accepts at most %d arg(s), received %d".
ArgRule MaximumNArgs(int n);

/// The declarative description of one command; fields left out keep their defaults.
struct CommandInfo {
  std::string use = {};               ///< name, then an argument placeholder: "get <id>"
  std::string short_desc = {};        ///< one line for command lists
  std::string long_desc = {};         ///< top of the command's help; short_desc when empty
  ArgRule args = {};                  ///< empty check: arguments are not checked
  Completer complete_args = {};       ///< what completes the positional arguments
  Handler run = {};                   ///< empty: a group, which shows its help when run
  bool hidden = false;                ///< callable but never listed, completed or suggested
  bool disable_flag_parsing = false;  ///< every word after the command is a positional argument
};

/// One node of the command tree. Owns its subcommands and its flags.
class Command {
 public:
  explicit Command(CommandInfo info);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  /// Builds a command on the heap, ready for AddCommand.
  static std::unique_ptr<Command> New(CommandInfo info);

  /// Adds `child` after the existing subcommands and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);

  /// The first word of the usage line.
  std::string Name() const;
  /// The names from the root down, joined by single spaces ("corvane auth login").
  std::string CommandPath() const;
  /// The command path followed by the argument placeholder and " [flags]" when it has flags.
  std::string UseLine() const;

  const CommandInfo& info() const { return info_; }
  Command* parent() const { return parent_; }
  Command& root();
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  /// The direct subcommand with this name (hidden ones included), or nullptr.
  Command* FindChild(std::string_view name) const;

  /// True when the command has a handler.
  bool Runnable() const { return static_cast<bool>(info_.run); }
  /// Listed in help and completion: not hidden and either runnable or with a listed subcommand.
  bool IsAvailable() const;
  bool HasAvailableSubCommands() const;

  /// Flags of this command only.
  FlagSet& Flags() { return flags_; }
  /// Flags of this command that every descendant accepts too.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  /// The persistent flags of the ancestors that this command does not shadow, nearest first.
  std::vector<Flag*> InheritedFlags() const;
  /// Flags defined on this command itself: local, then persistent.
  std::vector<Flag*> OwnFlags() const;
  /// Every flag the command accepts: its own, then the inherited ones.
  std::vector<Flag*> AllFlags() const;
  /// The accepted flag with this long name, or nullptr.
  Flag* LookupFlag(std::string_view name) const;
  /// The accepted flag with this one-letter form, or nullptr.
  Flag* LookupShorthand(char shorthand) const;

  /// Value of an accepted flag; empty, false or 0 when no such flag exists.
  const std::string& GetString(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  int64_t GetInt64(std::string_view name) const;
  /// Whether the flag was given on the command line.
  bool Changed(std::string_view name) const;

  /// Where help and completion scripts go: the writers set on the root (Execute sets them).
  /// Until they are set, whatever is written is discarded.
  Writer& out();
  Writer& err();
  void SetWriters(Writer& out, Writer& err);

 private:
  CommandInfo info_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  Writer* out_ = nullptr;
  Writer* err_ = nullptr;
};

}  // namespace corvane::cli
