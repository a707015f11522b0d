// The completion commands and the candidates they hand to the shell scripts.
#include "cli/completion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/parse.h"

namespace corvane::cli {
namespace {

// Answers a shell's request for completions and builds the commands through which the request and
// the script generation run. The typed words are resolved to a command, the position of the last
// word decides whether flags, flag values, subcommands or arguments are gathered as candidates,
// and these are printed one per line before a closing line that tells the script whether file
// names may be offered. The script commands share one builder and differ in shell, name and help
// text. Handlers look up the root and its writers when they run, so the commands can be built
// before they join a tree.
struct Candidate {
  std::string name;
  std::string description;
};

// The first line of a description, with tabs (the field separator) made spaces.
std::string oneLine(std::string_view text) {
  std::string line(text.substr(0, text.find('\n')));
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

// Sorted by long name, with the short form right after the long one. Typing "-" matches both
// forms, while "--" leaves the long ones alone, since "-o" does not start with "--".
std::vector<Candidate> flagCandidates(const Command& command, std::string_view current) {
  std::vector<Flag*> flags = command.AllFlags();
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::vector<Candidate> candidates;
  for (const Flag* flag : flags) {
    std::string long_form = "--" + flag->name();
    if (long_form.starts_with(current)) {
      candidates.push_back({long_form, oneLine(flag->usage())});
    }
    if (flag->shorthand() == '\0') {
      continue;
    }
    std::string short_form = std::string("-") + flag->shorthand();
    if (short_form.starts_with(current)) {
      candidates.push_back({short_form, oneLine(flag->usage())});
    }
  }
  return candidates;
}

std::vector<Candidate> subcommandCandidates(const Command& command, std::string_view current) {
  std::vector<Candidate> candidates;
  for (const auto& child : command.commands()) {
    // Hidden commands and groups with nothing to list are left out, though they can still be run
    // by name.
    if (child->IsAvailable() && child->Name().starts_with(current)) {
      candidates.push_back({child->Name(), oneLine(child->info().short_desc)});
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  return candidates;
}

// The words of `completer` that start with `typed`, each written after `prefix`.
std::vector<Candidate> valueCandidates(const Completer& completer, const Command& command,
                                       const Args& given, const std::string& prefix,
                                       const std::string& typed) {
  std::vector<Candidate> candidates;
  for (const Choice& choice : completer.ChoicesFor(typed, command, given)) {
    candidates.push_back({prefix + choice.value, oneLine(choice.description)});
  }
  return candidates;
}

// The flag named by "--name" (long form only: "-o=json" is not how values are written).
const Flag* lookupLong(const Command& command, std::string_view word) {
  // The caller passes the part before "=", so dropping the two dashes leaves the bare flag name.
  return word.starts_with("--") ? command.LookupFlag(word.substr(2)) : nullptr;
}

// The positional arguments already given: words that are not flags, those after "--"
// included.
Args positionals(const Command& command, const Args& rest) {
  Args given;
  for (size_t index : CommandWordIndexes(command, rest)) {
    given.push_back(rest[index]);
  }
  // After the first "--" every word is an argument, even one that starts with a dash. The marker
  // itself is not counted, as it would use up a place under the command's max.
  auto dashes = std::find(rest.begin(), rest.end(), "--");
  if (dashes != rest.end()) {
    given.insert(given.end(), dashes + 1, rest.end());
  }
  return given;
}

// The long descriptions name the program where the text says PROGRAM.
std::string withProgram(std::string text, std::string_view program) {
  const std::string_view placeholder = "PROGRAM";
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + program.size())) {
    text.replace(at, placeholder.size(), program);
  }
  return text;
}

// The handler takes the program name for the script from the root when it runs, because this
// command has no parent yet while it is being built.
std::unique_ptr<Command> shellCommand(Shell shell, const std::string& name, std::string long_desc) {
  auto command = Command::New({
      .use = name,
      .short_desc = "Generate the autocompletion script for " + name,
      .long_desc = std::move(long_desc),
      .args = NoArgs(),
      .run = [shell](Command& self, const Args&) -> Result<void> {
        Descriptions descriptions =
            self.GetBool("no-descriptions") ? Descriptions::kHide : Descriptions::kShow;
        return self.out().Write(CompletionScript(shell, self.root().Name(), descriptions));
      },
  });
  command->Flags().Bool("no-descriptions", '\0', false, "disable completion descriptions");
  return command;
}

}  // namespace

Result<void> WriteCompletions(Command& root, const Args& words, Descriptions descriptions,
                              Writer& out) {
  // The last word is the one being typed and may be empty; just the words before it are settled
  // and used to find the command. For "auth", "lo" the command is looked up from "auth", and "lo"
  // becomes the prefix to match.
  std::string current = words.empty() ? "" : words.back();
  Args before = words.empty() ? Args{} : Args(words.begin(), words.end() - 1);
  Found found = FindCommand(root, before);
  const Command& command = *found.command;
  // found.rest comes from the settled words alone, so a "--" still being typed does not end the
  // flags and can be completed as the start of a long flag.
  bool flags_ended = std::find(found.rest.begin(), found.rest.end(), "--") != found.rest.end();
  // The emptiness test must come before back(), which needs at least one word.
  const Flag* awaiting =
      flags_ended || found.rest.empty() ? nullptr : FlagTakingNextWord(command, found.rest.back());

  std::vector<Candidate> candidates;
  bool files = false;
  // This case comes first because a word that follows a flag awaiting its value is that value,
  // even when it starts with a dash.
  if (awaiting != nullptr) {
    candidates = valueCandidates(awaiting->completer(), command, {}, "", current);
    files = awaiting->completer().offersFiles();
  } else if (!flags_ended && current.starts_with('-')) {
    size_t equals = current.find('=');
    if (equals == std::string::npos) {
      candidates = flagCandidates(command, current);
      files = candidates.empty();  // no such flag: perhaps a file whose name starts with "-"
    } else if (const Flag* flag = lookupLong(command, current.substr(0, equals))) {
      // "--sort=cr": the value after "=", offered with the flag in front, as the shell's word
      candidates = valueCandidates(flag->completer(), command, {}, current.substr(0, equals + 1),
                                   current.substr(equals + 1));
      files = flag->completer().offersFiles();
    } else {
      // The flag is unknown or was written in short form with "=", so there are no words to offer
      // and file names remain.
      files = true;
    }
  } else {
    Args given = positionals(command, found.rest);
    // A subcommand can only stand before the first argument, so one given argument or a "--" rules
    // them out.
    if (!flags_ended && given.empty()) {
      candidates = subcommandCandidates(command, current);
    }
    int max = command.info().args.max;
    // With max 1 and one argument given, the command is full and nothing more is offered. A max of
    // -1 never counts as full.
    bool full = max >= 0 && given.size() >= static_cast<size_t>(max);
    // Arguments are tried when no subcommand matched. Matching subcommands therefore hide the
    // argument words, and a group without a handler leaves files false, so the shell offers no
    // file names for a mistyped subcommand.
    if (candidates.empty() && command.Runnable() && !full) {
      candidates = valueCandidates(command.info().complete_args, command, given, "", current);
      files = command.info().complete_args.offersFiles();
    }
  }

  std::string text;
  for (const Candidate& candidate : candidates) {
    text += candidate.name;
    // The tab is written just when a description follows, so a line without one is the bare word.
    if (descriptions == Descriptions::kShow && !candidate.description.empty()) {
      text += "\t" + candidate.description;
    }
    text += "\n";
  }
  // The closing line is written even when there are no candidates. It is ":0" when file names may
  // be offered, which needs both a completer that allows them and an empty list; any candidate at
  // all turns them off.
  text += ":" + std::to_string(files && candidates.empty() ? 0 : kNoFileCompletion) + "\n";
  return out.Write(text);
}

// Both variants run the same code and differ in name and in whether descriptions are printed. Flag
// parsing is off because the words belong to another command line: a "--sort=" among them must
// arrive as an argument and not be read as a flag of this command. No argument rule is set, so any
// number of words is accepted.
std::unique_ptr<Command> NewCompleteCommand(Descriptions descriptions) {
  std::string name(descriptions == Descriptions::kShow ? kCompleteCommand : kCompleteNoDescCommand);
  return Command::New({
      .use = name + " [command-line]",
      .short_desc = "Request shell completion choices for the given command line",
      .run = [descriptions](Command& self, const Args& args) -> Result<void> {
        return WriteCompletions(self.root(), args, descriptions, self.out());
      },
      .hidden = true,
      .disable_flag_parsing = true,
  });
}

// Returns a group without a handler of its own; the caller takes ownership and adds it to a tree.
// The given program name goes into the help texts alone, whereas the scripts use the name of the
// root, so the two should agree.
std::unique_ptr<Command> NewCompletionCommand(std::string_view program) {
  auto group = Command::New({
      .use = "completion",
      .short_desc = "Generate the autocompletion script for the specified shell",
      .long_desc = "Generate the script that lets your shell complete commands, flags and their\n"
                   "descriptions. Pick the subcommand of your shell; its help tells how to load\n"
                   "the script.",
      .args = NoArgs(),
  });
  // withProgram fills in the name here, while the text is built, so the stored help already holds
  // commands the user can copy.
  group->AddCommand(
      shellCommand(Shell::kBash, "bash",
                   withProgram("Generate the autocompletion script for the bash shell.\n\n"
                               "Load it into the current shell session with:\n\n"
                               "\tsource <(PROGRAM completion bash)\n\n"
                               "Load it in every new session by saving it once:\n\n"
                               "\tPROGRAM completion bash > "
                               "~/.local/share/bash-completion/completions/PROGRAM\n",
                               program)));
  group->AddCommand(
      shellCommand(Shell::kZsh, "zsh",
                   withProgram("Generate the autocompletion script for the zsh shell.\n\n"
                               "Completion must be enabled first (autoload -U compinit; "
                               "compinit).\n"
                               "Load it into the current shell session with:\n\n"
                               "\tsource <(PROGRAM completion zsh)\n\n"
                               "Load it in every new session by saving it once into a "
                               "directory of $fpath:\n\n"
                               "\tPROGRAM completion zsh > \"${fpath[1]}/_PROGRAM\"\n",
                               program)));
  group->AddCommand(
      shellCommand(Shell::kFish, "fish",
                   withProgram("Generate the autocompletion script for the fish shell.\n\n"
                               "Load it into the current shell session with:\n\n"
                               "\tPROGRAM completion fish | source\n\n"
                               "Load it in every new session by saving it once:\n\n"
                               "\tPROGRAM completion fish > "
                               "~/.config/fish/completions/PROGRAM.fish\n",
                               program)));
  group->AddCommand(
      shellCommand(Shell::kPowerShell, "powershell",
                   withProgram("Generate the autocompletion script for PowerShell.\n\n"
                               "Load it into the current shell session with:\n\n"
                               "\tPROGRAM completion powershell | Out-String | "
                               "Invoke-Expression\n\n"
                               "Load it in every new session by adding that line to your "
                               "PowerShell profile.\n",
                               program)));
  return group;
}

}  // namespace corvane::cli
