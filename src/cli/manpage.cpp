// Manual pages from the command tree: the same names, descriptions and flags that help shows.
#include "cli/manpage.h"

#include <algorithm>

#include "cli/manpage_parts.h"
#include "cli/roff.h"

namespace corvane::cli {
namespace {

// The words of the usage line after the command's name: "<id>" of "get <id>".
std::string_view argumentsOf(const Command& command) {
  std::string_view use = command.info().use;
  // Only the first blank counts: in "get <id>" it is at 3 and the rest starts at 4. A usage line
  // of one word yields an empty view, which commandTerm leaves out.
  size_t blank = use.find(' ');
  return blank == std::string_view::npos ? std::string_view() : use.substr(blank + 1);
}

// "corvane cases get <id>": the path in bold, the argument placeholder in italics.
std::string commandTerm(const Command& command) {
  std::string term = roff::Bold(command.CommandPath());
  if (std::string_view args = argumentsOf(command); !args.empty()) {
    term += " " + roff::Italic(args);
  }
  return term;
}

// A command that both runs and has available subcommands gets two lines, a pure group only the
// second form.
std::string synopsis(const Command& command) {
  std::vector<std::string> lines;
  std::string flags = command.AllFlags().empty() ? "" : " [flags]";
  if (command.Runnable()) {
    lines.push_back(commandTerm(command) + flags);
  }
  if (command.HasAvailableSubCommands()) {
    lines.push_back(roff::Bold(command.CommandPath()) + " " + roff::Italic("command") + flags);
  }
  std::string text = ".SH SYNOPSIS\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    // Without .br the formatter would fill both usage lines into one.
    text += (i > 0 ? ".br\n" : "") + lines[i] + "\n";
  }
  return text;
}

// Adds a command before its descendants. An unavailable command hides its whole subtree, while a
// group without a handler is left out itself but still searched. The starting command is not
// added.
void collectRunnable(const Command& command, std::vector<const Command*>& out) {
  for (const auto& child : command.commands()) {
    if (!child->IsAvailable()) {
      continue;
    }
    if (child->Runnable()) {
      out.push_back(child.get());
    }
    collectRunnable(*child, out);
  }
}

std::string commandList(const Command& command) {
  std::vector<const Command*> runnable;
  collectRunnable(command, runnable);
  if (runnable.empty()) {
    return "";
  }
  std::string text = ".SH COMMANDS\n";
  for (const Command* child : runnable) {
    // .TP takes the next line as the term and what follows as its indented text, so the term must
    // stay on one line.
    text += ".TP\n" + commandTerm(*child) + "\n" +
            roff::Paragraphs(child->info().short_desc, roff::Placement::kEntry);
  }
  return text;
}

std::string flagList(std::string_view title, std::vector<Flag*> flags) {
  // No flags means no heading either, so ManPage can append the result unconditionally.
  if (flags.empty()) {
    return "";
  }
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::string text = ".SH " + std::string(title) + "\n";
  for (const Flag* flag : flags) {
    std::string term;
    if (flag->shorthand() != '\0') {
      term = roff::Bold(std::string("-") + flag->shorthand()) + ", ";
    }
    term += roff::Bold("--" + flag->name());
    if (std::string_view value = ValueName(*flag); !value.empty()) {
      term += " " + roff::Italic(value);
    }
    std::string about = flag->usage();
    if (!flag->defaultIsZero()) {
      about += " (default " + flag->defaultText() + ")";
    }
    text += ".TP\n" + term + "\n" + roff::Paragraphs(about, roff::Placement::kEntry);
  }
  return text;
}

// Pages that lead on from this one: the root's, the parent's and the subcommands'.
std::vector<std::string> treePages(const Command& command) {
  std::vector<std::string> pages;
  const Command* root = &command;
  while (root->parent() != nullptr) {
    root = root->parent();
  }
  if (root != &command) {
    pages.push_back(ManPageName(*root));
  }
  // A parent that is the root is already listed. A third-level command such as "corvane cases
  // list" gets both corvane and corvane-cases.
  if (command.parent() != nullptr && command.parent() != root) {
    pages.push_back(ManPageName(*command.parent()));
  }
  for (const auto& child : command.commands()) {
    if (child->IsAvailable()) {
      pages.push_back(ManPageName(*child));
    }
  }
  return pages;
}

}  // namespace

std::string ManPageName(const Command& command) {
  std::string name = command.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::vector<const Command*> ManPageCommands(const Command& root) {
  std::vector<const Command*> commands = {&root};
  // Inserting the children right behind their parent before moving on gives depth-first order: a
  // root with a and b, where a has c, grows from [root] to [root, a, b] and then to [root, a, c,
  // b]. The loop counts by index because insert may reallocate the vector and invalidate
  // iterators.
  for (size_t i = 0; i < commands.size(); ++i) {
    std::vector<const Command*> children;
    for (const auto& child : commands[i]->commands()) {
      if (child->IsAvailable()) {
        children.push_back(child.get());
      }
    }
    commands.insert(commands.begin() + static_cast<std::ptrdiff_t>(i) + 1, children.begin(),
                    children.end());
  }
  return commands;
}

std::string ManPage(const Command& command, const ManPageInfo& info, const ManPageExtras& extras) {
  const CommandInfo& about = command.info();
  // The NAME line needs some text after its dash, so the path stands in for a missing short
  // description.
  std::string summary = about.short_desc.empty() ? command.CommandPath() : about.short_desc;
  std::string text = manpage::Head(ManPageName(command), summary, info);
  text += synopsis(command);
  std::string_view description = !extras.description.empty() ? extras.description
                                 : !about.long_desc.empty()  ? about.long_desc
                                                             : summary;
  text += ".SH DESCRIPTION\n" + roff::Paragraphs(description, roff::Placement::kSection);
  text += commandList(command);
  text += flagList("OPTIONS", command.OwnFlags());
  text += flagList("GLOBAL OPTIONS", command.InheritedFlags());
  std::vector<std::string> see_also = treePages(command);
  // Merged before Tail, which sets the commas by position in the whole list. Duplicates are not
  // removed, so an extra should not repeat a page of the tree.
  see_also.insert(see_also.end(), extras.see_also.begin(), extras.see_also.end());
  return text + manpage::Tail(extras, see_also);
}

}  // namespace corvane::cli
