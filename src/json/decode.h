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

  /// The value of the last member whose key equals `key` exactly or without regard to letter
  /// case: each such member maps onto the record field named `key` (field names differ other
  /// than by case), so a later one overwrites an earlier one. Returns nullptr when absent.
  const std::string_view* Find(std::string_view key) const;

  const std::vector<Member>& members() const { return members_; }
  bool is_null() const { return is_null_; }

 private:
  friend Result<Object> DecodeObject(std::string_view text);
  std::vector<Member> members_;
  bool is_null_ = false;
};

/// Decodes `text` as one JSON object (or null). Fails with a lower-case message naming what was
/// wrong ("invalid character 'x' looking for beginning of object key string", "unexpected end of
/// JSON input", "cannot unmarshal array into an object"). The typed reads below fail the same
/// way on invalid input, and with "cannot unmarshal number into field \"name\" of type string"
/// on a value of the wrong type.
Result<Object> DecodeObject(std::string_view text);

/// Reads a raw value as a string (unescaped; bytes of invalid UTF-8 and lone surrogate escapes
/// become U+FFFD); null reads as empty. Any other type fails with a message naming `field`.
Result<std::string> DecodeString(std::string_view raw, std::string_view field);

/// Reads a raw value as a boolean; null reads as false. Any other type fails naming `field`.
Result<bool> DecodeBool(std::string_view raw, std::string_view field);

/// Reads a raw value as an array of raw elements; null reads as no elements. Any other type
/// fails naming `field`.
Result<std::vector<std::string_view>> DecodeArray(std::string_view raw, std::string_view field);

}  // namespace corvane::json
