// The arguments of one tool call, checked against the tool's parameters.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mcp/tools.h"

namespace corvane::mcp {

/// The checked arguments of a call: every member is a parameter of the tool with a value of
/// its type. Object values are kept as compact JSON text.
class Arguments {
 public:
  /// Checks `raw` (the "arguments" object of tools/call; "{}" when absent) against `tool`.
  /// Fails with a message naming the member and what it takes: an unknown member (with the
  /// names the tool takes), a missing required one, a value of the wrong type (null included),
  /// an empty required string, a string outside its choices, an integer below 1.
  static Result<Arguments> Check(const Tool& tool, std::string_view raw);

  /// The string or object value of `name`, or empty text when it was not given (or null).
  const std::string& Text(std::string_view name) const;
  /// The integer value of `name`, or nothing when it was not given.
  std::optional<int64_t> Integer(std::string_view name) const;
  /// The strings of the array `name`; none when it was not given.
  const std::vector<std::string>& List(std::string_view name) const;
  /// The boolean value of `name`; false when it was not given.
  bool Flag(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, int64_t, std::less<>> integers_;
  std::map<std::string, bool, std::less<>> flags_;
  std::map<std::string, std::vector<std::string>, std::less<>> lists_;
};

}  // namespace corvane::mcp
