// Decoding of JSON objects into raw member values, with typed reads of single members.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvane::json {

/// The members of one decoded object; each value is a raw span into the decoded text, which
/// must outlive this object. A JSON null decodes to an object with no members.
class Object {
 public:
  struct Member {
    std::string key;         ///< unescaped
    std::string_view value;  ///< raw JSON of the value, without surrounding white space
  };

  /// The value of `key`: the exact key if present, else the first key equal to it without
  /// regard to letter case; the last of duplicate members wins. Returns nullptr when absent.
  const std::string_view* Find(std::string_view key) const;

  const std::vector<Member>& members() const { return members_; }
  bool is_null() const { return is_null_; }

 private:
  friend Result<Object> DecodeObject(std::string_view text);
  std::vector<Member> members_;
  bool is_null_ = false;
};

/// Decodes `text` as one JSON object (or null). Fails with a lower-case message naming what was
/// wrong (an unexpected character and what was expected, unexpected end of input, or a value
/// that is not an object).
Result<Object> DecodeObject(std::string_view text);

/// Reads a raw value as a string (unescaped; invalid UTF-8 stays as sent); null reads as empty.
/// Any other type fails with a message naming `field`.
Result<std::string> DecodeString(std::string_view raw, std::string_view field);

/// Reads a raw value as a boolean; null reads as false. Any other type fails naming `field`.
Result<bool> DecodeBool(std::string_view raw, std::string_view field);

/// Reads a raw value as an array of raw elements; null reads as no elements. Any other type
/// fails naming `field`.
Result<std::vector<std::string_view>> DecodeArray(std::string_view raw, std::string_view field);

}  // namespace corvane::json
