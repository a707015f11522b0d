// Completers of flag values and positional arguments.
#include "cli/completer.h"

#include <utility>

namespace corvane::cli {

// Builds a completer by recording which kind it is and, for fixed words or a source, what to draw
// them from. ChoicesFor later gathers the words of either kind and filters them by prefix in one
// place.
Completer Completer::Nothing() {
  Completer completer;
  completer.kind_ = Kind::kNothing;
  return completer;
}

Completer Completer::Files() {
  Completer completer;
  completer.kind_ = Kind::kFiles;
  return completer;
}

Completer Completer::Values(std::vector<Choice> choices) {
  Completer completer;
  completer.kind_ = Kind::kValues;
  completer.choices_ = std::move(choices);
  return completer;
}

Completer Completer::From(ChoiceSource source) {
  Completer completer;
  completer.kind_ = Kind::kSource;
  completer.source_ = std::move(source);
  return completer;
}

std::vector<Choice> Completer::ChoicesFor(const std::string& prefix, const Command& command,
                                          const std::vector<std::string>& given) const {
  // A source runs anew at each call and is skipped when its function is empty. Kinds without words
  // fall through to choices_, which is empty for them, and so yield nothing.
  std::vector<Choice> all = kind_ == Kind::kSource && source_ ? source_(command, given) : choices_;
  std::vector<Choice> matching;
  for (Choice& choice : all) {
    if (choice.value.starts_with(prefix)) {
      matching.push_back(std::move(choice));
    }
  }
  return matching;
}

}  // namespace corvane::cli
