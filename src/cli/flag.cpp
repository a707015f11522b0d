// Flag values, their conversion from command-line text, and flag sets.
#include "cli/flag.h"

#include <limits>
#include <utility>

#include "base/quote.h"

namespace corvane::cli {
namespace {

// Converts command-line text to typed values and keeps the flags of a command in the order they
// were added. The FlagSet methods create each Flag, whose constructor copies the default into the
// bound variable, if there is one. Set later sends the text through ParseBool or ParseInt64 and
// updates value, bound variable and changed mark only after the conversion succeeded. Conversion
// errors quote the whole text as given, including its sign.
Error syntaxError(std::string_view text) {
  return Error("parsing " + Quote(text) + ": invalid syntax");
}

Error rangeError(std::string_view text) {
  return Error("parsing " + Quote(text) + ": value out of range");
}

// Sets the bit in which ASCII upper and lower case differ. It changes other characters too, so the
// result is only good for comparing with letters.
char lower(char c) { return static_cast<char>(c | 0x20); }

// The value of one digit character in bases up to 16, or 99 when it is not a digit.
int digitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (lower(c) >= 'a' && lower(c) <= 'f') {
    return lower(c) - 'a' + 10;
  }
  // 99 is above every base used here, so the single test against the base in ParseInt64 rejects
  // both non-digits and digits too large for the base, such as 9 in octal.
  return 99;
}

// Underscores may stand only between two digits, or between a base prefix and a digit.
bool underscoresOK(std::string_view digits, bool after_prefix) {
  // A prefix counts as a digit, so 0x_1F passes while _10 does not.
  bool previous_is_digit = after_prefix;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] != '_') {
      // Any other character passes as a digit here; ParseInt64 checks it against the base later.
      previous_is_digit = true;
      continue;
    }
    // Rejects a leading, a trailing and a doubled underscore: _1, 1_ and 1__2. The end test must
    // come before the look at the next character.
    if (!previous_is_digit || i + 1 == digits.size() || digits[i + 1] == '_') {
      return false;
    }
    previous_is_digit = false;
  }
  return true;
}

// The text is a view into the string being parsed and must not outlive it.
struct Digits {
  int base;
  std::string_view text;
  bool after_prefix;
};

// Splits an unsigned number into its base and its digits (a lone "0" is octal with no digits).
Digits splitBase(std::string_view s) {
  // Needs at least one character after the prefix. A bare 0x falls through to octal with the text
  // x, which ParseInt64 then rejects as a syntax error.
  if (s.size() >= 3 && s[0] == '0') {
    switch (lower(s[1])) {
      case 'x':
        return {16, s.substr(2), true};
      case 'o':
        return {8, s.substr(2), true};
      case 'b':
        return {2, s.substr(2), true};
      default:
        break;
    }
  }
  // The leading 0 counts as a prefix, which allows 0_7. 017 gives 1 * 8 + 7 = 15, and 08 is a
  // syntax error.
  if (!s.empty() && s[0] == '0') {
    return {8, s.substr(1), true};
  }
  return {10, s, false};
}

}  // namespace

std::string_view ValueName(const Flag& flag) {
  switch (flag.type()) {
    case FlagType::kString:
      return "string";
    case FlagType::kInt64:
      return "int";
    case FlagType::kBool:
      return "";
  }
  return "";
}

Result<bool> ParseBool(std::string_view text) {
  // Only these exact spellings match, so tRUE, yes and the empty text are errors.
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == word) {
      return true;
    }
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == word) {
      return false;
    }
  }
  return Fail(syntaxError(text));
}

Result<int64_t> ParseInt64(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  // Removes one sign only; in --5 the second one fails as a digit.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Without this check, an empty text or a lone sign would pass the digit loop and give 0.
  if (s.empty()) {
    return Fail(syntaxError(text));
  }
  Digits digits = splitBase(s);
  if (!underscoresOK(digits.text, digits.after_prefix)) {
    return Fail(syntaxError(text));
  }

  // The negative side reaches one further: a magnitude of 9223372036854775808 is allowed with a
  // minus, 9223372036854775807 without.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits.text) {
    if (c == '_') {
      continue;
    }
    int d = digitValue(c);
    if (d >= digits.base) {
      return Fail(syntaxError(text));
    }
    // Tests before multiplying, so value never wraps. For a positive decimal with value
    // 922337203685477580, a next digit of 7 still fits, but 8 lowers the bound to
    // 922337203685477579 and counts as overflow.
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(digits.base)) {
      overflow = true;  // keep scanning: a bad digit later is a syntax error first
      continue;
    }
    value = value * static_cast<uint64_t>(digits.base) + static_cast<uint64_t>(d);
  }
  if (overflow) {
    return Fail(rangeError(text));
  }
  if (!negative) {
    return static_cast<int64_t>(value);
  }
  // This magnitude does not fit in int64_t, so it cannot be converted and then negated like the
  // others.
  if (value == uint64_t{1} << 63) {
    return std::numeric_limits<int64_t>::min();
  }
  return -static_cast<int64_t>(value);
}

// Members are initialized in the order the class declares them: value_ copies the default before
// default_ takes it over by move. Swapping the two declarations would leave value_ with a
// moved-from string.
Flag::Flag(std::string name, char shorthand, std::string usage, Value default_value,
           Binding binding)
    : name_(std::move(name)),
      shorthand_(shorthand),
      usage_(std::move(usage)),
      value_(default_value),
      default_(std::move(default_value)),
      binding_(binding) {
  // At most one of these three tests matches, and none without a binding. The bound type must be
  // the value's type, or std::get throws.
  if (auto* s = std::get_if<std::string*>(&binding_)) {
    **s = std::get<std::string>(value_);
  }
  if (auto* b = std::get_if<bool*>(&binding_)) {
    **b = std::get<bool>(value_);
  }
  if (auto* i = std::get_if<int64_t*>(&binding_)) {
    **i = std::get<int64_t>(value_);
  }
}

Result<void> Flag::Set(std::string_view text) {
  switch (type()) {
    case FlagType::kString:
      // Text of any kind is accepted, even empty. Each case assigns the type already held, so
      // type(), which reads the variant's index, does not change.
      value_ = std::string(text);
      if (auto* s = std::get_if<std::string*>(&binding_)) {
        **s = std::string(text);
      }
      break;
    case FlagType::kBool: {
      Result<bool> b = ParseBool(text);
      if (!b) {
        return Fail(b.error());
      }
      value_ = *b;
      if (auto* target = std::get_if<bool*>(&binding_)) {
        **target = *b;
      }
      break;
    }
    case FlagType::kInt64: {
      Result<int64_t> i = ParseInt64(text);
      if (!i) {
        return Fail(i.error());
      }
      value_ = *i;
      if (auto* target = std::get_if<int64_t*>(&binding_)) {
        **target = *i;
      }
      break;
    }
  }
  // Reached only after a successful conversion. A repeated flag overwrites the earlier value.
  changed_ = true;
  return {};
}

const std::string& Flag::stringValue() const {
  // Gives flags of other types something to return by reference that outlives the call.
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&value_);
  return s != nullptr ? *s : kEmpty;
}

bool Flag::boolValue() const {
  const auto* b = std::get_if<bool>(&value_);
  return b != nullptr && *b;
}

int64_t Flag::intValue() const {
  const auto* i = std::get_if<int64_t>(&value_);
  return i != nullptr ? *i : 0;
}

// Replaces any earlier completer; returning the flag lets the call follow directly on String or
// Int64.
Flag& Flag::Complete(Completer completer) {
  completer_ = std::move(completer);
  return *this;
}

// Looks at the default, not the current value, so the answer is the same before and after Set.
bool Flag::defaultIsZero() const {
  switch (type()) {
    case FlagType::kString:
      return std::get<std::string>(default_).empty();
    case FlagType::kBool:
      return !std::get<bool>(default_);
    case FlagType::kInt64:
      return std::get<int64_t>(default_) == 0;
  }
  return true;
}

std::string Flag::defaultText() const {
  switch (type()) {
    case FlagType::kString:
      return Quote(std::get<std::string>(default_));
    case FlagType::kBool:
      return std::get<bool>(default_) ? "true" : "false";
    case FlagType::kInt64:
      return std::to_string(std::get<int64_t>(default_));
  }
  return "";
}

Flag& FlagSet::String(std::string name, char shorthand, std::string default_value,
                      std::string usage, std::string* binding) {
  // A null pointer must become the empty alternative: stored as std::string*, it would match in
  // the Flag constructor and be written through.
  Flag::Binding b = binding != nullptr ? Flag::Binding(binding) : Flag::Binding();
  return add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage),
                                    std::move(default_value), b));
}

Flag& FlagSet::Bool(std::string name, char shorthand, bool default_value, std::string usage,
                    bool* binding) {
  Flag::Binding b = binding != nullptr ? Flag::Binding(binding) : Flag::Binding();
  return add(
      std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), default_value, b));
}

Flag& FlagSet::Int64(std::string name, char shorthand, int64_t default_value, std::string usage,
                     int64_t* binding) {
  Flag::Binding b = binding != nullptr ? Flag::Binding(binding) : Flag::Binding();
  return add(
      std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), default_value, b));
}

// Nothing in add rejects a duplicate name; the flag added first is the one found.
Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) {
      return flag.get();
    }
  }
  return nullptr;
}

Flag* FlagSet::LookupShorthand(char shorthand) const {
  // '\0' marks a flag without a short form, so searching for it would return the first such flag.
  if (shorthand == '\0') {
    return nullptr;
  }
  for (const auto& flag : flags_) {
    if (flag->shorthand() == shorthand) {
      return flag.get();
    }
  }
  return nullptr;
}

// The set keeps ownership; the pointers are valid only while it lives.
std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> all;
  all.reserve(flags_.size());
  for (const auto& flag : flags_) {
    all.push_back(flag.get());
  }
  return all;
}

// Each flag has its own allocation, so references and pointers handed out earlier stay valid when
// the vector grows.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

}  // namespace corvane::cli
