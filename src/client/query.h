// Query parameters of API requests, and the escaping of names, values and identifiers.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::client {

/// Query parameters: each name maps to an ordered list of values. Names are kept in byte order,
/// which is the order Encode writes them in.
class Query {
 public:
  /// Makes `value` the only value of `name`, replacing every earlier one.
  void Set(const std::string& name, std::string value);
  /// Appends `value` to the values of `name`.
  void Add(const std::string& name, std::string value);
  /// The first value of `name`, or nullptr when it has none.
  const std::string* Get(const std::string& name) const;
  /// True when no name has a value.
  bool empty() const;
  /// "name=value&..." with names in byte order and each name's values in order; a space becomes
  /// "+", bytes other than A-Z a-z 0-9 - . _ ~ become %XX.
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

/// One query name or value escaped as Query::Encode does.
std::string EscapeQueryComponent(std::string_view text);

/// An item identifier escaped to stay one path segment: A-Z a-z 0-9 - . _ ~ $ & + : = @ stay,
/// every other byte (space, "/", "%", "?", "#", non-ASCII bytes...) becomes %XX.
std::string EscapeID(std::string_view id);

/// Fails with "invalid id %q" for an id that would address another path than one record: ""
/// (the collection), "." or ".." (which a URL resolves to the collection or its parent).
Result<void> CheckID(std::string_view id);

}  // namespace corvane::client
