// Flags of the command framework: typed values, their text syntax, and ordered flag sets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "cli/completer.h"

namespace corvane::cli {

enum class FlagType { kString, kBool, kInt64 };

/// One flag: long name, optional one-letter form, usage text, default and current value.
/// The value may be bound to a variable of the caller, which then always holds the value.
class Flag {
 public:
  using Value = std::variant<std::string, bool, int64_t>;
  using Binding = std::variant<std::monostate, std::string*, bool*, int64_t*>;

  /// A flag whose value starts as `default_value`; a bound variable is set to it at once.
  Flag(std::string name, char shorthand, std::string usage, Value default_value, Binding binding);

  const std::string& name() const { return name_; }
  /// The one-letter form, or '\0' when the flag has none.
  char shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  FlagType type() const { return static_cast<FlagType>(value_.index()); }
  /// True once the flag was given on the command line, even with its default value.
  bool changed() const { return changed_; }

  /// Converts `text` to the flag's type and stores it. Fails with the conversion's message
  /// (`parsing "x": invalid syntax`, `parsing "x": value out of range`); the value then stays.
  Result<void> Set(std::string_view text);

  const std::string& stringValue() const;
  bool boolValue() const;
  int64_t intValue() const;

  /// Says what completes the flag's value; unsaid, file names. Returns the flag.
  Flag& Complete(Completer completer);
  const Completer& completer() const { return completer_; }

  /// True when the default is the zero value of the type (empty, false, 0).
  bool defaultIsZero() const;
  /// The default as help shows it: "json" quoted for strings, true/5 for the others.
  std::string defaultText() const;

 private:
  std::string name_;
  char shorthand_;
  std::string usage_;
  Value value_;
  Value default_;
  Binding binding_;
  Completer completer_;
  bool changed_ = false;
};

/// The flags defined on one command, in the order they were added.
class FlagSet {
 public:
  /// Adds a string flag; `shorthand` is '\0' for none. Returns the new flag.
  Flag& String(std::string name, char shorthand, std::string default_value, std::string usage,
               std::string* binding = nullptr);
  /// Adds a boolean flag; it never takes the next word as its value.
  Flag& Bool(std::string name, char shorthand, bool default_value, std::string usage,
             bool* binding = nullptr);
  /// Adds a signed 64-bit integer flag.
  Flag& Int64(std::string name, char shorthand, int64_t default_value, std::string usage,
              int64_t* binding = nullptr);

  /// The flag with this long name, or nullptr.
  Flag* Lookup(std::string_view name) const;
  /// The flag with this one-letter form, or nullptr.
  Flag* LookupShorthand(char shorthand) const;
  /// All flags in the order they were added.
  std::vector<Flag*> All() const;

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

/// The name of the value `flag` takes, as help shows it after the flag: "string", "int", or
/// empty for a boolean flag, which takes none.
std::string_view ValueName(const Flag& flag);

/// Parses a boolean word: 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False.
/// Fails with `parsing "<text>": invalid syntax`.
Result<bool> ParseBool(std::string_view text);

/// Parses a signed 64-bit integer: optional sign, then decimal digits, or digits after 0x, 0o,
/// 0b or a bare leading 0 (octal); underscores may separate digits. Fails with
/// `parsing "<text>": invalid syntax` or `parsing "<text>": value out of range`.
Result<int64_t> ParseInt64(std::string_view text);

}  // namespace corvane::cli
