// The completion commands and the candidates they hand to the shell scripts.
#include "cli/completion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/parse.h"

namespace corvane::cli {
namespace {

// Answers a shell's request for completions and builds the commands that print the shell scripts.
// WriteCompletions finds the command being typed, decides whether the cursor stands on a flag's
// value, a flag or a positional word, gathers matching names for the last two, and writes them as
// one text that ends with the directive line. The hidden complete command passes it the words of
// the command line; the per-shell commands only print a script that later calls that hidden
// command. Nothing is kept between requests.
struct Candidate {
  std::string name;
  std::string description;
};

// The first line of a description, with tabs (the field separator) made spaces.
std::string oneLine(std::string_view text) {
  // Without a newline, find returns npos and substr takes the whole text. A newline or tab left in
  // would break the line format that the scripts split on.
  std::string line(text.substr(0, text.find('\n')));
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

// A flag can give two candidates, told apart by the prefix test: "-" matches both "--output" and
// "-o", "--o" only the long form, "-o" only the short one.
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
    // A '\0' shorthand means the flag has no short form; going on would offer a dash followed by a
    // NUL byte.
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
    if (child->IsAvailable() && child->Name().starts_with(current)) {
      candidates.push_back({child->Name(), oneLine(child->info().short_desc)});
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  return candidates;
}

// The positional arguments already given: words that are not flags, those after "--"
// included.
size_t positionalCount(const Command& command, const Args& rest) {
  size_t count = CommandWordIndexes(command, rest).size();
  auto dashes = std::find(rest.begin(), rest.end(), "--");
  if (dashes != rest.end()) {
    // The extra 1 leaves out the "--" itself: for the words a, --, b, -c the distance is 3, so 2
    // are added, -c among them.
    count += static_cast<size_t>(rest.end() - dashes - 1);
  }
  return count;
}

// The long descriptions name the program where the text says PROGRAM.
std::string withProgram(std::string text, std::string_view program) {
  const std::string_view placeholder = "PROGRAM";
  // The search goes on behind the inserted name, so a program name that itself contains the
  // placeholder is not replaced again without end.
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + program.size())) {
    text.replace(at, placeholder.size(), program);
  }
  return text;
}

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
  // The name must match the one the handler asks for: GetBool answers false for a flag that does
  // not exist, which would keep descriptions on.
  command->Flags().Bool("no-descriptions", '\0', false, "disable completion descriptions");
  return command;
}

}  // namespace

Result<void> WriteCompletions(Command& root, const Args& words, Descriptions descriptions,
                              Writer& out) {
  std::string current = words.empty() ? "" : words.back();
  Args before = words.empty() ? Args{} : Args(words.begin(), words.end() - 1);
  Found found = FindCommand(root, before);
  const Command& command = *found.command;
  bool flags_ended = std::find(found.rest.begin(), found.rest.end(), "--") != found.rest.end();
  // The last finished word may be a flag still waiting for its value. The empty check comes first
  // because back() needs an element, and after "--" a word is no longer read as a flag.
  bool awaits_value = !flags_ended && !found.rest.empty() &&
                      TakesNextWord(command, found.rest.back(), UnknownFlags::kTakeNoValue);

  std::vector<Candidate> candidates;
  int directive = 0;
  // This case must come before the dash test: when --count takes a value, the -5 in "--count -5"
  // is that value, not the start of a flag.
  if (awaits_value) {
    directive = 0;  // a flag's value may be anything, a file name included
  } else if (!flags_ended && current.starts_with('-')) {
    // With "--name=" the cursor is already in the value, so no flag is offered and directive 0
    // leaves file names possible. A prefix that matches no flag ends with 0 as well.
    if (current.find('=') == std::string::npos) {
      candidates = flagCandidates(command, current);
    }
    directive = candidates.empty() ? 0 : kNoFileCompletion;
  } else {
    size_t given = positionalCount(command, found.rest);
    // A subcommand name is offered only as the first positional word; once one is given, later
    // words are arguments.
    if (!flags_ended && given == 0) {
      candidates = subcommandCandidates(command, current);
    }
    int max = command.info().args.max;
    // With a maximum of 1, file names stay possible while nothing is given, and one given argument
    // makes the command full. A maximum of -1 is never full.
    bool full = max >= 0 && given >= static_cast<size_t>(max);
    if (!candidates.empty() || !command.Runnable() || full) {
      directive = kNoFileCompletion;
    }
  }

  std::string text;
  for (const Candidate& candidate : candidates) {
    text += candidate.name;
    if (descriptions == Descriptions::kShow && !candidate.description.empty()) {
      text += "\t" + candidate.description;
    }
    text += "\n";
  }
  // This line is written even without candidates, so an empty answer is ":0" or ":4" and still
  // tells the script whether file names may stand in.
  text += ":" + std::to_string(directive) + "\n";
  return out.Write(text);
}

std::unique_ptr<Command> NewCompleteCommand(Descriptions descriptions) {
  std::string name(descriptions == Descriptions::kShow ? kCompleteCommand : kCompleteNoDescCommand);
  // No argument check is set, so a command line of any length is accepted. With flag parsing off,
  // a word such as --help stays part of the line to complete instead of showing this command's own
  // help.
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

std::unique_ptr<Command> NewCompletionCommand(std::string_view program) {
  auto group = Command::New({
      .use = "completion",
      .short_desc = "Generate the autocompletion script for the specified shell",
      .long_desc = "Generate the script that lets your shell complete commands, flags and their\n"
                   "descriptions. Pick the subcommand of your shell; its help tells how to load\n"
                   "the script.",
      .args = NoArgs(),
  });
  group->AddCommand(
      shellCommand(Shell::kBash, "bash",
                   withProgram("Generate the autocompletion script for the bash shell.\n\n"
                               "Load it into the current shell session with:\n\n"
                               "\tsource <(PROGRAM completion bash)\n\n"
                               "Load it in every new session by saving it once:\n\n"
                               "\tPROGRAM completion bash > "
                               "~/.local/share/bash-completion/completions/PROGRAM\n",
                               program)));
  // The saved file's name starts with an underscore because compinit looks for files named that
  // way in $fpath.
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
