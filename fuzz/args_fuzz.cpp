// libFuzzer target for the command line: the dispatch of a command tree shaped like the real
// one, and the conversion of flag values. The input is the argument words, separated by NUL.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "cli/flag.h"
#include "cli/parse.h"
#include "fuzz_support.h"

namespace {

using namespace corvane;
using namespace corvane::cli;
using fuzz::Check;

// What the handler that ran was given.
struct Ran {
  // Stays null when no handler ran, which the entry point uses to tell refusals and help from a
  // real run.
  const Command* command = nullptr;
  Args args;
};

// corvane [-i|--instance] [--base-url] [-o|--output] [-d|--debug]
//   auth: login <instance> (1), status (none); spaces: list (--limit, -a|--all, --space_id,
//   -n|--count), get <id> (1); files: upload <path> (1, -f|--field); raw (no flag parsing);
//   tail (at most 2); secret (hidden).
std::unique_ptr<Command> NewTree(Ran& ran) {
  // One handler serves every runnable command. It holds `ran` by reference, so `ran` must outlive
  // the tree, and it copies the arguments so they can be examined after Execute returns.
  Handler record = [&ran](Command& command, const Args& args) -> Result<void> {
    ran.command = &command;
    ran.args = args;
    return {};
  };
  auto root = Command::New({.use = "corvane", .short_desc = "The program"});
  root->PersistentFlags().String("instance", 'i', "", "instance to use");
  root->PersistentFlags().String("base-url", '\0', "", "override the base URL");
  root->PersistentFlags().String("output", 'o', "json", "output format");
  root->PersistentFlags().Bool("debug", 'd', false, "print debugging notes");

  auto auth = Command::New({.use = "auth", .short_desc = "Manage authentication"});
  auth->AddCommand(Command::New(
      {.use = "login <instance>", .short_desc = "Log in", .args = ExactArgs(1), .run = record}));
  auth->AddCommand(Command::New(
      {.use = "status", .short_desc = "Show status", .args = NoArgs(), .run = record}));
  root->AddCommand(std::move(auth));

  auto spaces = Command::New({.use = "spaces", .short_desc = "Manage spaces"});
  // Ownership has moved to the parent, so the flags are added through the reference that
  // AddCommand returns.
  Command& list = spaces->AddCommand(
      Command::New({.use = "list", .short_desc = "List", .args = NoArgs(), .run = record}));
  list.Flags().Int64("limit", '\0', 0, "maximum number of items");
  list.Flags().Bool("all", 'a', false, "fetch all pages");
  list.Flags().String("space_id", '\0', "", "filter by space");
  list.Flags().Int64("count", 'n', 5, "a number with a short form");
  spaces->AddCommand(Command::New(
      {.use = "get <id>", .short_desc = "Get one", .args = ExactArgs(1), .run = record}));
  root->AddCommand(std::move(spaces));

  auto files = Command::New({.use = "files", .short_desc = "Manage files"});
  Command& upload = files->AddCommand(Command::New(
      {.use = "upload <path>", .short_desc = "Upload", .args = ExactArgs(1), .run = record}));
  upload.Flags().String("field", 'f', "", "a form field");
  root->AddCommand(std::move(files));

  // This command may receive words that look like unknown flags, so the entry point leaves it out
  // of CheckNoUnknownFlag.
  root->AddCommand(Command::New({.use = "raw [words]",
                                 .short_desc = "Takes every word",
                                 .run = record,
                                 .disable_flag_parsing = true}));
  root->AddCommand(Command::New(
      {.use = "tail [a] [b]", .short_desc = "Two words", .args = MaximumNArgs(2), .run = record}));
  root->AddCommand(Command::New({.use = "secret", .run = record, .hidden = true}));
  return root;
}

// An independent reading of the integer syntax ParseInt64 documents: optional sign, then
// decimal, or 0x/0o/0b and digits, or a leading 0 for octal, underscores only between digits
// (a prefix counts as a digit). Returns nullopt for invalid syntax; the value saturates.
std::optional<__int128> ReferenceInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int base = 10;
  bool prefix = false;
  // At least one character must follow the prefix. "0x" alone falls to the octal branch, where "x"
  // is refused as a digit.
  if (s.size() >= 3 && s[0] == '0' &&
      std::string_view("xXoObB").find(s[1]) != std::string_view::npos) {
    // Setting bit 0x20 lower-cases an ASCII letter, so "0X1F" and "0x1f" take the same base.
    char letter = static_cast<char>(s[1] | 0x20);
    base = letter == 'x' ? 16 : letter == 'o' ? 8 : 2;
    s.remove_prefix(2);
    prefix = true;
  } else if (s[0] == '0') {
    // A lone "0" leaves no digits after this and keeps the value 0; "08" is refused because 8 is
    // not an octal digit.
    base = 8;
    s.remove_prefix(1);
    prefix = true;
  }
  // 2^70 lies well beyond 64 bits, yet 2^70 * 16 + 15 still fits in __int128. Without the cap a
  // long run of digits would overflow, which is undefined for signed types.
  const __int128 cap = __int128{1} << 70;
  __int128 value = 0;
  // Tracks what came before: '^' for nothing, '0' for a digit or prefix, '_' for an underscore. So
  // "_1" and "1__2" are refused, while "0x_1" reads as 1.
  char previous = prefix ? '0' : '^';
  for (char c : s) {
    if (c == '_') {
      if (previous == '_' || previous == '^') return std::nullopt;
      previous = '_';
      continue;
    }
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Letters are read as hexadecimal first and then held to the base, so "b" is 11 and fails in
    // decimal.
    if (digit < 0 || digit >= base) return std::nullopt;
    previous = '0';
    value = value * base + digit;
    if (value > cap) value = cap;
  }
  // An underscore at the end has no digit after it, as in "1_".
  if (previous == '_') return std::nullopt;
  // The sign is applied in 128 bits before any range check, so the smallest int64_t, whose
  // magnitude has no positive int64_t, is still read correctly.
  return negative ? -value : value;
}

// Compares the real parsers with independent readings of the same word. The exact error texts are
// compared too, so rewording a message in the parser means changing it here as well.
void CheckFlagValues(std::string_view word) {
  const std::string quoted = Quote(word);
  Result<int64_t> number = ParseInt64(word);
  std::optional<__int128> expected = ReferenceInt(word);
  if (!expected) {
    // Syntax is judged before range: a word that is both malformed and too long must be reported
    // as invalid syntax.
    Check(!number && number.error().message() == "parsing " + quoted + ": invalid syntax",
          "ParseInt64 rejects bad syntax with its message");
  } else if (*expected < std::numeric_limits<int64_t>::min() ||
             *expected > std::numeric_limits<int64_t>::max()) {
    Check(!number && number.error().message() == "parsing " + quoted + ": value out of range",
          "ParseInt64 rejects values beyond 64 bits with its message");
  } else {
    Check(number && *number == static_cast<int64_t>(*expected), "ParseInt64 reads the value");
  }

  Result<bool> flag = ParseBool(word);
  // The words are spelled out because mixed forms such as "tRUE" must be refused.
  bool is_true = word == "1" || word == "t" || word == "T" || word == "TRUE" || word == "true" ||
                 word == "True";
  bool is_false = word == "0" || word == "f" || word == "F" || word == "FALSE" || word == "false" ||
                  word == "False";
  if (is_true || is_false) {
    Check(flag && *flag == is_true, "ParseBool reads its twelve words");
  } else {
    Check(!flag && flag.error().message() == "parsing " + quoted + ": invalid syntax",
          "ParseBool rejects other words with its message");
  }

  // A failed Set keeps the earlier value.
  FlagSet set;
  // The default is 7, not 0, so a failed Set that reset the value to zero would be noticed.
  Flag& limit = set.Int64("limit", '\0', 7, "");
  Result<void> stored = limit.Set(word);
  Check(stored.has_value() == number.has_value(), "Set agrees with ParseInt64");
  Check(limit.intValue() == (number ? *number : 7), "a failed Set keeps the value");
  Check(limit.changed() == stored.has_value(), "only a successful Set marks the flag changed");
}

// On success, every flag word the command received names a flag it accepts: walks the words
// the way the documented syntax reads them.
void CheckNoUnknownFlag(const Command& command, const Args& words) {
  // The index also moves inside the body, to step over a word that is the value of the flag before
  // it.
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    // After "--" the remaining words are positional, whatever they look like.
    if (word == "--") return;
    // A lone "-" is a positional word, not a flag.
    if (word.size() < 2 || word[0] != '-') continue;
    if (word[1] == '-') {
      // In "--limit=5" the "=" is at 7, so the name is the 5 characters from 2, "limit". Without
      // "=", npos - 2 is still huge and substr stops at the end of the word.
      std::string_view name = word.substr(2, word.find('=') - 2);
      const Flag* flag = command.LookupFlag(name);
      Check(flag != nullptr, "success only with known long flags");
      // A flag that is not a bool takes the next word as its value, which must not be read as a
      // flag even if it starts with "-". A bool takes none.
      if (word.find('=') == std::string_view::npos && flag->type() != FlagType::kBool) ++i;
      continue;
    }
    for (size_t pos = 1; pos < word.size(); ++pos) {
      const Flag* flag = command.LookupShorthand(word[pos]);
      Check(flag != nullptr, "success only with known one-letter flags");
      // The rest after "=" is the value, as in "-n=5", so its characters are not flag letters.
      if (pos + 1 < word.size() && word[pos + 1] == '=') break;
      if (flag->type() != FlagType::kBool) {
        // In "-an5" the letter n takes "5" from the same word; in "-an 5" it is the last letter,
        // so the next word is its value and is skipped.
        if (pos + 1 == word.size()) ++i;
        break;
      }
    }
  }
}

// True when `part` appears in `whole` in order (each element once).
bool IsSubsequence(const Args& part, const Args& whole) {
  // Taking the earliest match for each element is enough, since it leaves the most words for the
  // rest. An empty `part` is always found.
  size_t at = 0;
  for (const std::string& word : whole) {
    if (at < part.size() && part[at] == word) ++at;
  }
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Args words;
  // Empty input stands for a command line with no words at all.
  if (!input.empty()) {
    for (std::string_view field : fuzz::SplitFields(input, '\0')) words.emplace_back(field);
  }
  // Returning -1 tells libFuzzer not to keep this input in its corpus.
  if (words.size() > 64) return -1;  // longer command lines only repeat the same paths
  bool all_valid = true;
  for (const std::string& word : words) {
    // Each word is tried as a flag value on its own, so the number and bool parsers are exercised
    // even when the command line as a whole is refused.
    CheckFlagValues(word);
    all_valid = all_valid && fuzz::IsValidUTF8(word);
  }

  // Declared before the tree, so that it is destroyed after the handlers that refer to it.
  Ran ran;
  std::unique_ptr<Command> root = NewTree(ran);
  StringWriter out;
  StringWriter err;
  Result<void> result = Execute(*root, words, out, err);
  if (!result) {
    const std::string& message = result.error().message();
    Check(!message.empty(), "a failure says why");
    // Messages may quote words from the input, so valid UTF-8 is demanded only when all the words
    // were valid.
    Check(!all_valid || fuzz::IsValidUTF8(message), "messages about valid words are valid UTF-8");
    // The handler itself returns success, so a failure after it ran would mean the line was
    // refused too late.
    Check(ran.command == nullptr, "no handler runs when the command line is refused");
    return 0;
  }
  Check(!all_valid || fuzz::IsValidUTF8(out.text()), "help about valid words is valid UTF-8");
  if (ran.command == nullptr) return 0;  // help, or a built-in command
  // A subsequence, not equality, because command names, flags and flag values are taken out on the
  // way.
  Check(IsSubsequence(ran.args, words), "positional arguments are words of the line, in order");
  // Looks the command up a second time, apart from Execute, to confirm that both choose the same
  // one; `rest` then feeds the flag check.
  Found found = FindCommand(*root, words);
  Check(found.command == ran.command, "the handler of the named command runs");
  if (!ran.command->info().disable_flag_parsing) {
    CheckNoUnknownFlag(*ran.command, found.rest);
  }
  // A negative maximum stands for no upper limit, and it must be tested before the cast to size_t,
  // which would turn it into a huge number.
  int most = ran.command->info().args.max;
  Check(most < 0 || ran.args.size() <= static_cast<size_t>(most), "argument rules hold");
  return 0;
}
