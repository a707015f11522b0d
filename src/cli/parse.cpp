// Flag parsing of a command's words and the walk from the root to the command they name.
#include "cli/parse.h"

#include <algorithm>
#include <utility>

#include "base/quote.h"
#include "base/unicode.h"

namespace corvane::cli {
namespace {

// The flag as help and messages write it: "-i, --instance" or "--base-url".
std::string flagDisplay(const Flag& flag) {
  if (flag.shorthand() == '\0') {
    return "--" + flag.name();
  }
  return std::string("-") + flag.shorthand() + ", --" + flag.name();
}

Result<void> setFlag(Flag& flag, std::string_view value) {
  Result<void> set = flag.Set(value);
  if (set) {
    return {};
  }
  return Fail("invalid argument " + Quote(value) + " for " + Quote(flagDisplay(flag)) +
              " flag: " + set.error().message());
}

// "--name", "--name=value" or "--name value"; `i` moves past a value taken from the next word.
Result<void> parseLong(const Command& command, const Args& words, size_t& i) {
  const std::string& word = words[i];
  std::string_view name = std::string_view(word).substr(2);
  // Rejects words such as "---x" and "--=x", which hold no usable name. ParseFlags deals with a
  // bare "--" before it gets here.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Fail("bad flag syntax: " + word);
  }
  size_t equals = name.find('=');
  std::string_view value;
  if (equals != std::string_view::npos) {
    // Only the first "=" splits: "--filter=a=b" gives the name filter and the value a=b. The value
    // is cut first because the next line shortens name.
    value = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  Flag* flag = command.LookupFlag(name);
  if (flag == nullptr) {
    return Fail("unknown flag: --" + std::string(name));
  }
  if (equals != std::string_view::npos) {
    return setFlag(*flag, value);
  }
  // A boolean never takes the next word: "--flag false" sets true and leaves false as a positional
  // argument. An explicit value needs the "=" form.
  if (flag->type() == FlagType::kBool) {
    return setFlag(*flag, "true");
  }
  if (i + 1 >= words.size()) {
    return Fail("flag needs an argument: " + word);
  }
  // The next word is taken whatever it looks like, even with a leading dash. Moving i makes the
  // loop in ParseFlags skip it.
  return setFlag(*flag, words[++i]);
}

// "-x", "-xvalue", "-x=value", "-x value" and groups of booleans such as "-ab".
Result<void> parseShort(const Command& command, const Args& words, size_t& i) {
  const std::string& word = words[i];
  std::string_view group = std::string_view(word).substr(1);
  for (size_t pos = 0; pos < group.size(); ++pos) {
    Flag* flag = command.LookupShorthand(group[pos]);
    if (flag == nullptr) {
      // Lookup goes byte by byte, but the message decodes the whole character so that a multi-byte
      // letter is quoted intact.
      char32_t letter = unicode::DecodeRune(group.substr(pos)).rune;
      return Fail("unknown shorthand flag: " + QuoteRune(letter) + " in -" + std::string(group));
    }
    std::string_view rest = group.substr(pos + 1);
    // Tested before the boolean case so that a boolean can be given an explicit value after "=".
    if (!rest.empty() && rest[0] == '=') {
      return setFlag(*flag, rest.substr(1));
    }
    if (flag->type() == FlagType::kBool) {
      Result<void> set = setFlag(*flag, "true");
      if (!set) {
        return set;
      }
      continue;
    }
    if (!rest.empty()) {
      // With a boolean v and a string flag o, "-vofile" first sets v, then gives o the rest of the
      // group, "file".
      return setFlag(*flag, rest);
    }
    if (i + 1 >= words.size()) {
      return Fail("flag needs an argument: " + QuoteRune(static_cast<unsigned char>(group[pos])) +
                  " in -" + std::string(group));
    }
    return setFlag(*flag, words[++i]);
  }
  return {};
}

// Edit distance between two byte strings.
size_t editDistance(std::string_view a, std::string_view b) {
  // Keeps a single row of the distance table: row[j] is the cost of turning the bytes of a read so
  // far into the first j bytes of b. For "gte" and "get" the rows run 0 1 2 3, then 1 0 1 2, then
  // 2 1 1 1, then 3 2 1 2, so swapping two neighbours costs 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the single row has already overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The flag whose value is the word after `word`, found as TakesNextWord describes; `unknown`
// tells whether `word` ends in a flag that the command does not know.
const Flag* flagBeforeValue(const Command& command, std::string_view word, bool& unknown) {
  unknown = false;
  if (word.size() < 2 || word[0] != '-' || word == "--" ||
      word.find('=') != std::string_view::npos) {
    return nullptr;
  }
  if (word[1] == '-') {
    const Flag* flag = command.LookupFlag(word.substr(2));
    unknown = flag == nullptr;
    return flag != nullptr && flag->type() != FlagType::kBool ? flag : nullptr;
  }
  // A group of letters: booleans, then possibly one flag whose value is the rest of the group
  // or, when it is the last letter, the next word.
  for (size_t pos = 1; pos < word.size(); ++pos) {
    const Flag* flag = command.LookupShorthand(word[pos]);
    bool last = pos + 1 == word.size();
    if (flag == nullptr) {
      // Only an unknown last letter can want the next word; after an earlier one, the rest of the
      // group may be its value.
      unknown = last;
      return nullptr;
    }
    if (flag->type() != FlagType::kBool) {
      return last ? flag : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

bool TakesNextWord(const Command& command, std::string_view word, UnknownFlags unknown) {
  bool is_unknown = false;
  const Flag* flag = flagBeforeValue(command, word, is_unknown);
  return flag != nullptr || (is_unknown && unknown == UnknownFlags::kTakeValue);
}

const Flag* FlagTakingNextWord(const Command& command, std::string_view word) {
  bool unknown = false;
  return flagBeforeValue(command, word, unknown);
}

std::vector<size_t> CommandWordIndexes(const Command& command, const Args& words) {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      break;
    }
    // For {"--x", "v", "get"} with --x unknown at this level, v is skipped and the result is {2}.
    // Counting v as a command word would end FindCommand's walk too early.
    if (TakesNextWord(command, word, UnknownFlags::kTakeValue)) {
      ++i;
      continue;
    }
    if (!word.empty() && word[0] != '-') {
      indexes.push_back(i);
    }
  }
  return indexes;
}

Result<Args> ParseFlags(const Command& command, const Args& words) {
  Args positional;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An empty word and a lone "-" count as arguments, not flags. The size test also guarantees
    // that word[1] exists below.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      positional.insert(positional.end(), words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    Result<void> parsed =
        word[1] == '-' ? parseLong(command, words, i) : parseShort(command, words, i);
    // Parsing stops at the first failure, but flags set by earlier words keep their new values.
    if (!parsed) {
      return Fail(parsed.error());
    }
  }
  return positional;
}

Found FindCommand(Command& root, const Args& words) {
  Found found{&root, words};
  for (;;) {
    // Recomputed at each level because the next command may know other flags, which changes what
    // counts as a flag's value.
    std::vector<size_t> indexes = CommandWordIndexes(*found.command, found.rest);
    if (indexes.empty()) {
      break;
    }
    Command* next = found.command->FindChild(found.rest[indexes[0]]);
    if (next == nullptr) {
      break;
    }
    // Only the command word is removed, so flags typed before it stay for the command found:
    // {"--x", "v", "cases"} leaves {"--x", "v"}.
    found.rest.erase(found.rest.begin() + static_cast<long>(indexes[0]));
    found.command = next;
  }
  return found;
}

bool TakesOnlySubcommands(const Command& command) {
  if (command.commands().empty()) {
    return false;
  }
  if (!command.Runnable()) {
    return true;  // a group: its words can only name subcommands
  }
  // A runnable command below the root may take free arguments, so an unmatched word there is no
  // error. A runnable root is strict unless it brings its own argument check.
  return command.parent() == nullptr && !command.info().args.check;
}

Result<void> CheckUnknownCommand(const Found& found) {
  const Command& command = *found.command;
  if (!TakesOnlySubcommands(command)) {
    return {};
  }
  std::vector<size_t> indexes = CommandWordIndexes(command, found.rest);
  if (indexes.empty()) {
    return {};
  }
  // FindCommand stopped at this level, so its first candidate word is the one that matched no
  // child.
  const std::string& word = found.rest[indexes[0]];
  std::string suggestions;
  for (const std::string& name : SuggestionsFor(command, word)) {
    suggestions += "\t" + name + "\n";
  }
  if (!suggestions.empty()) {
    suggestions = "\n\nDid you mean this?\n" + suggestions;
  }
  return Fail("unknown command " + Quote(word) + " for " + Quote(command.CommandPath()) +
              suggestions);
}

std::vector<std::string> SuggestionsFor(const Command& command, std::string_view typed) {
  std::string lowered = unicode::ToLower(typed);
  std::vector<std::string> names;
  for (const auto& child : command.commands()) {
    if (!child->IsAvailable() || child->Name() == "help") {
      continue;
    }
    std::string name = unicode::ToLower(child->Name());
    // An empty typed is a prefix of every name and would suggest them all. CheckUnknownCommand
    // never passes one, since CommandWordIndexes leaves out empty words.
    if (editDistance(lowered, name) <= 2 || name.starts_with(lowered)) {
      names.push_back(child->Name());
    }
  }
  return names;
}

}  // namespace corvane::cli
