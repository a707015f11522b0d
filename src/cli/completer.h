// What the shell may offer for a flag's value or a command's positional arguments: fixed
// words, words the program finds when asked, file names, or nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane::cli {

class Command;

/// One word a shell may offer, with a description shown beside it (may be empty).
struct Choice {
  std::string value;
  std::string description = {};
};

/// Finds the words to offer at the moment of completion, from the program's own state (saved
/// names, say); never over the network. Gets the command being completed and the positional
/// arguments already given (none for a flag's value). Cannot fail: what cannot be read is not
/// offered.
using ChoiceSource = std::function<std::vector<Choice>(const Command& command,
                                                       const std::vector<std::string>& given)>;

/// What completes one flag's value or one command's positional arguments.
class Completer {
 public:
  /// Unsaid: file names, as a shell offers for any word it knows nothing about.
  Completer() = default;

  /// Nothing at all, not even file names: ids, numbers, cursors, free text.
  static Completer Nothing();
  /// File names, said on purpose.
  static Completer Files();
  /// These words and no file names.
  static Completer Values(std::vector<Choice> choices);
  /// The words of `source`, asked each time a completion is wanted, and no file names.
  static Completer From(ChoiceSource source);

  /// False for a default-constructed Completer, whose meaning nobody chose.
  bool said() const { return kind_ != Kind::kUnsaid; }
  /// True when the shell may fall back to file names.
  bool offersFiles() const { return kind_ == Kind::kUnsaid || kind_ == Kind::kFiles; }
  /// The words that start with `prefix`, in the order given; `command` and `given` go to a
  /// source.
  std::vector<Choice> ChoicesFor(const std::string& prefix, const Command& command,
                                 const std::vector<std::string>& given) const;

 private:
  enum class Kind { kUnsaid, kNothing, kFiles, kValues, kSource };
  Kind kind_ = Kind::kUnsaid;
  std::vector<Choice> choices_;
  ChoiceSource source_;
};

}  // namespace corvane::cli
