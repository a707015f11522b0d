// The resource table of the service: names, identifier prefixes, fields, filters and verbs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/error.h"

namespace corvane::emulator {

/// A value or the API error that answers the request (status, code, message).
template <typename T>
using Reply = tl::expected<T, APIError>;

/// The failure branch of a Reply: `return Refuse(404, "not_found", "no such case")`.
inline tl::unexpected<APIError> Refuse(int status, std::string code, std::string message) {
  return tl::unexpected<APIError>(APIError{status, std::move(code), std::move(message), ""});
}

/// Records are JSON objects whose members keep the order in which they were set.
using Json = nlohmann::ordered_json;

/// The kinds of value a field holds.
enum class FieldType {
  kString,          ///< a string, never null
  kNullableString,  ///< a string or null (null by default)
  kStringList,      ///< an array of strings ([] by default)
  kInteger,         ///< a whole number (set by the service only)
};

/// Who may set a field in a request body.
enum class Access {
  kRequired,  ///< must be given on create; may be changed by update
  kOptional,  ///< may be given on create and update; otherwise its default
  kReadOnly,  ///< set by the service; ignored when a body carries it
};

/// One member of a record, after `id` and before `created_at` and `updated_at`.
struct Field {
  std::string_view name;
  FieldType type;
  Access access;
  /// The resource whose identifier the value must be (checked on write), or empty.
  std::string_view references = {};
  /// The allowed values of a string field, the first being the default; empty allows any.
  std::vector<std::string_view> choices = {};
};

/// One resource of the API.
struct Resource {
  std::string_view name;                  ///< plural, the first path segment ("cases")
  std::string_view singular;              ///< the word in messages ("case")
  std::string_view prefix;                ///< identifier prefix ("cas_")
  bool creatable;                         ///< POST /<name> with a JSON body
  bool updatable;                         ///< PATCH /<name>/<id>
  bool deletable;                         ///< DELETE /<name>/<id>
  bool sortable;                          ///< list accepts `sort` and `direction`
  std::vector<std::string_view> filters;  ///< list filters, each the name of a field
  std::vector<Field> fields;
};

/// Every resource of the API, in the order of the API's documentation.
const std::vector<Resource>& Resources();

/// The resource called `name`, or nullptr.
const Resource* FindResource(std::string_view name);

/// The field called `name` of `resource`, or nullptr.
const Field* FindField(const Resource& resource, std::string_view name);

/// Whether a request body is for a new record or changes an existing one.
enum class BodyUse { kCreate, kUpdate };

/// Checks a request body against the writable fields of `resource`: unknown members, values
/// of the wrong type or outside the choices, nulls where a value is needed, and (on create)
/// missing required members. Read-only members are accepted and ignored. Fails with a 422
/// `validation_error` that names the first offending member. References are not checked here.
Reply<void> ValidateBody(const Resource& resource, const Json& body, BodyUse use);

/// The value a field takes on create when the body does not give it.
Json DefaultValue(const Field& field);

}  // namespace corvane::emulator
