// Help texts in the layout users know from mature command-line tools.
#include "cli/help.h"

#include <algorithm>
#include <utility>

#include "base/quote.h"
#include "base/unicode.h"
#include "cli/parse.h"

namespace corvane::cli {
namespace {

// Builds the plain-text help and usage screens from the command tree, and the command that prints
// them. HelpText puts the trimmed description before UsageText, which appends commandRows and
// flagRows under their headings. Those row helpers return text without a closing newline, so
// UsageText alone decides the blank lines between blocks and adds the final newline. The help
// command resolves its words with FindCommand and writes HelpText for the result, while
// subcommandChoices finds completions by its own walk through the tree.
constexpr size_t kMinNamePadding = 11;

// Works back from the end one whole character at a time: bytes of the form 10xxxxxx continue a
// UTF-8 character, so start moves left to the lead byte before decoding. A multi-byte character is
// thus judged and removed whole, never cut in half.
std::string trimRight(std::string_view text) {
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    if (!unicode::IsSpace(unicode::DecodeRune(text.substr(start)).rune)) {
      break;
    }
    text = text.substr(0, start);
  }
  return std::string(text);
}

std::vector<const Command*> listedCommands(const Command& command) {
  std::vector<const Command*> listed;
  for (const auto& child : command.commands()) {
    if (child->IsAvailable()) {
      listed.push_back(child.get());
    }
  }
  // The stable sort keeps commands of equal name in tree order. The pointers are borrowed from the
  // tree, so the list must not outlive it.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return listed;
}

// One row per flag, sorted by name: "  -x, --name type" padded to a common column, then the
// usage and the default when it is not the zero value.
std::string flagRows(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const Flag* flag : flags) {
    // Both forms take six columns before the two dashes, so long names line up whether or not a
    // flag has a one-letter form.
    std::string left = flag->shorthand() != '\0'
                           ? std::string("  -") + flag->shorthand() + ", --" + flag->name()
                           : "      --" + flag->name();
    std::string_view type = ValueName(*flag);
    if (!type.empty()) {
      left += " " + std::string(type);
    }
    std::string right = flag->usage();
    if (!flag->defaultIsZero()) {
      right += " (default " + flag->defaultText() + ")";
    }
    // Measured before left is moved into the row, because a moved-from string no longer has a
    // dependable size.
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string text;
  for (const auto& [left, right] : rows) {
    // Pads to the widest left part plus three blanks: with "  -o, --output string" (21) and "
    // --json" (12), the second row gets 21 - 12 + 3 = 12 blanks, and both usages start at column
    // 24, counted from 0.
    text.append(left).append(width - left.size() + 3, ' ').append(right).append("\n");
  }
  return trimRight(text);
}

std::string commandRows(const Command& command) {
  std::vector<const Command*> listed = listedCommands(command);
  size_t padding = kMinNamePadding;
  for (const Command* child : listed) {
    padding = std::max(padding, child->Name().size());
  }
  std::string text;
  for (const Command* child : listed) {
    std::string name = child->Name();
    // Each row begins with its own newline, so the heading before it needs none. At the minimum
    // padding of 11, a three-letter name is followed by 8 + 1 blanks.
    text +=
        "\n  " + name + std::string(padding - name.size(), ' ') + " " + child->info().short_desc;
  }
  return text;
}

// Go's %#q of a list of words: [`a` `b`], each word in back quotes where that is possible.
std::string backquotedList(const Args& words) {
  std::string text = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      text += " ";
    }
    bool plain = words[i].find('`') == std::string::npos;
    for (size_t pos = 0; plain && pos < words[i].size();) {
      unicode::Decoded d = unicode::DecodeRune(std::string_view(words[i]).substr(pos));
      bool control = d.rune < 0x20 && d.rune != '\t';
      // A decoding error of size 1 is an invalid byte, while a replacement character really
      // present in the text is longer and stays allowed.
      bool bad =
          (d.rune == unicode::kRuneError && d.size == 1) || d.rune == 0x7F || d.rune == 0xFEFF;
      plain = !control && !bad;
      pos += d.size;
    }
    text += plain ? "`" + words[i] + "`" : Quote(words[i]);
  }
  return text + "]";
}

// The commands that may follow the words given after help: the available subcommands of the
// command those words name, or none when they name no command.
std::vector<Choice> subcommandChoices(const Command& help, const Args& given) {
  const Command* command = &help;
  // Starts from the root because help is itself a command in the tree, while the words after it
  // are paths from the top.
  while (command->parent() != nullptr) {
    command = command->parent();
  }
  for (const std::string& word : given) {
    command = command->FindChild(word);
    if (command == nullptr || !command->IsAvailable()) {
      return {};
    }
  }
  std::vector<Choice> choices;
  for (const auto& child : command->commands()) {
    if (child->IsAvailable()) {
      choices.push_back({child->Name(), child->info().short_desc});
    }
  }
  return choices;
}

}  // namespace

std::string HelpText(const Command& command) {
  const CommandInfo& info = command.info();
  const std::string& about = info.long_desc.empty() ? info.short_desc : info.long_desc;
  std::string text;
  if (!about.empty()) {
    text += trimRight(about) + "\n\n";
  }
  if (command.Runnable() || !command.commands().empty()) {
    text += UsageText(command);
  }
  return text;
}

std::string UsageText(const Command& command) {
  bool has_subcommands = command.HasAvailableSubCommands();
  std::string text = "Usage:";
  if (command.Runnable()) {
    text += "\n  " + command.UseLine();
  }
  if (has_subcommands) {
    text += "\n  " + command.CommandPath() + " [command]";
    text += "\n\nAvailable Commands:" + commandRows(command);
  }
  std::vector<Flag*> own = command.OwnFlags();
  if (!own.empty()) {
    text += "\n\nFlags:\n" + flagRows(own);
  }
  std::vector<Flag*> inherited = command.InheritedFlags();
  if (!inherited.empty()) {
    text += "\n\nGlobal Flags:\n" + flagRows(inherited);
  }
  if (has_subcommands) {
    text += "\n\nUse \"" + command.CommandPath() +
            " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::unique_ptr<Command> NewHelpCommand() {
  return Command::New({
      .use = "help [command]",
      .short_desc = "Help about any command",
      .long_desc = "Help shows the help of any command.\n"
                   "Give the path of the command after help for its details.",
      .complete_args = Completer::From(subcommandChoices),
      .run = [](Command& self, const Args& args) -> Result<void> {
        // Every word must name a command: left-over words make a path that names none.
        Found found = FindCommand(self.root(), args);
        // With no words the root is found and nothing is left over, so a bare help prints the
        // root's help.
        if (!found.rest.empty()) {
          return Fail("unknown help topic " + backquotedList(args));
        }
        return self.out().Write(HelpText(*found.command));
      },
  });
}

}  // namespace corvane::cli
