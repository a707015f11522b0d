// Dispatch: from the command line to one handler, or to help.
#include "cli/execute.h"

#include <memory>

#include "cli/completion.h"
#include "cli/help.h"
#include "cli/parse.h"

namespace corvane::cli {
namespace {

void addIfMissing(Command& root, std::unique_ptr<Command> command) {
  if (root.FindChild(command->Name()) == nullptr) {
    root.AddCommand(std::move(command));
  }
}

// The built-ins join last, so that the program's own commands keep their order and may
// replace them by defining a command of the same name.
void addBuiltInCommands(Command& root) {
  if (root.commands().empty()) {
    return;
  }
  addIfMissing(root, NewHelpCommand());
  addIfMissing(root, NewCompletionCommand(root.Name()));
  addIfMissing(root, NewCompleteCommand(Descriptions::kShow));
  addIfMissing(root, NewCompleteCommand(Descriptions::kHide));
}

// Every command gets -h/--help once all other flags exist; -h only where no flag has it.
void addHelpFlags(Command& command) {
  if (command.LookupFlag("help") == nullptr) {
    char shorthand = command.LookupShorthand('h') == nullptr ? 'h' : '\0';
    command.Flags().Bool("help", shorthand, false, "help for " + command.Name());
  }
  for (const auto& child : command.commands()) {
    addHelpFlags(*child);
  }
}

Result<void> run(Command& command, const Args& words) {
  const CommandInfo& info = command.info();
  Args positional = words;
  if (!info.disable_flag_parsing) {
    Result<Args> parsed = ParseFlags(command, words);
    if (!parsed) {
      return Fail(parsed.error());
    }
    positional = std::move(*parsed);
    if (command.GetBool("help") || !command.Runnable()) {
      return command.out().Write(HelpText(command));
    }
  }
  if (info.args.check) {
    Result<void> valid = info.args.check(command, positional);
    if (!valid) {
      return valid;
    }
  }
  if (!info.run) {
    return command.out().Write(HelpText(command));
  }
  return info.run(command, positional);
}

}  // namespace

void AddBuiltIns(Command& root) {
  addBuiltInCommands(root);
  addHelpFlags(root);
}

Result<void> Execute(Command& root, const Args& words, Writer& out, Writer& err) {
  root.SetWriters(out, err);
  AddBuiltIns(root);
  Found found = FindCommand(root, words);
  Result<void> known = CheckUnknownCommand(found);
  if (!known) {
    return known;
  }
  return run(*found.command, found.rest);
}

}  // namespace corvane::cli
