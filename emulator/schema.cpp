// The resource table of the service and the checking of request bodies against it.
#include "emulator/schema.h"

#include <algorithm>

namespace corvane::emulator {

namespace {

// Describes the resources of the API in one table and checks JSON bodies against it. ValidateBody
// looks up the members of a body with FindField, skips those the service sets itself, and hands
// the rest to CheckValue, which goes by the field's type and choices. DefaultValue reads the same
// field entries for what a body leaves out. The functions have no branches for single resources,
// so the rules for a field stand in its table row.
constexpr FieldType kText = FieldType::kString;
constexpr FieldType kNullable = FieldType::kNullableString;
constexpr Access kRequired = Access::kRequired;
constexpr Access kOptional = Access::kOptional;
constexpr Access kReadOnly = Access::kReadOnly;

// Entries are filled by position: the four flags are creatable, updatable, deletable and sortable,
// then come the filters and the fields. Swapping two flags still compiles. A field that leaves out
// its last members refers to no resource and allows any value of its type. The first choice is the
// default, so normal has to stand before low in the priorities.
std::vector<Resource> BuildResources() {
  return {
      {"spaces",
       "space",
       "spc_",
       true,
       true,
       true,
       false,
       {},
       {{"name", kText, kRequired}, {"description", kNullable, kOptional}}},
      {"cases",
       "case",
       "cas_",
       true,
       true,
       true,
       true,
       {"space_id", "parent_case_id", "assignee_id"},
       {{"space_id", kText, kRequired, "spaces"},
        {"title", kText, kRequired},
        {"description", kNullable, kOptional},
        {"status", kText, kOptional, {}, {"open", "in_progress", "resolved", "closed"}},
        {"priority", kText, kOptional, {}, {"normal", "low", "high", "urgent"}},
        {"parent_case_id", kNullable, kOptional, "cases"},
        {"assignee_id", kNullable, kOptional, "users"}}},
      {"notes",
       "note",
       "not_",
       true,
       true,
       true,
       true,
       {"space_id", "case_id", "thread_id"},
       {{"space_id", kText, kRequired, "spaces"},
        {"case_id", kNullable, kOptional, "cases"},
        {"thread_id", kNullable, kOptional, "notes"},
        {"body", kText, kRequired}}},
      {"procedures",
       "procedure",
       "prc_",
       true,
       true,
       true,
       false,
       {"space_id"},
       {{"space_id", kText, kRequired, "spaces"},
        {"name", kText, kRequired},
        {"description", kNullable, kOptional},
        {"steps", FieldType::kStringList, kOptional}}},
      {"agents",
       "agent",
       "agt_",
       true,
       true,
       false,
       false,
       {},
       {{"name", kText, kRequired},
        {"description", kNullable, kOptional},
        {"instructions", kNullable, kOptional},
        {"status", kText, kOptional, {}, {"active", "paused"}}}},
      {"files",
       "file",
       "fil_",
       false,
       true,
       true,
       true,
       {"space_id", "case_id"},
       {{"name", kText, kOptional},
        {"size", FieldType::kInteger, kReadOnly},
        {"content_type", kText, kReadOnly},
        {"space_id", kNullable, kOptional, "spaces"},
        {"case_id", kNullable, kOptional, "cases"}}},
      {"users",
       "user",
       "usr_",
       false,
       false,
       false,
       false,
       {},
       {{"name", kText, kReadOnly}, {"email", kText, kReadOnly}, {"role", kText, kReadOnly}}},
  };
}

std::string Join(const std::vector<std::string_view>& words) {
  std::string joined;
  for (std::string_view word : words) {
    if (!joined.empty()) {
      joined += ", ";
    }
    joined += word;
  }
  return joined;
}

// Puts the field name before the problem, e.g. "title: is required".
tl::unexpected<APIError> Invalid(std::string_view field, std::string_view problem) {
  return Refuse(422, "validation_error", std::string(field) + ": " + std::string(problem));
}

Reply<void> CheckValue(const Field& field, const Json& value) {
  switch (field.type) {
    case FieldType::kNullableString:
      // Null is settled here, so what falls through meets the same tests as a plain string, and
      // the null test below can only hold for kString.
      if (value.is_null()) {
        return {};
      }
      [[fallthrough]];
    case FieldType::kString:
      if (value.is_null()) {
        return Invalid(field.name, "must not be null");
      }
      if (!value.is_string()) {
        return Invalid(field.name, "must be a string");
      }
      // An empty list of choices allows any string. get_ref needs a string value, which the test
      // above has made sure of.
      if (!field.choices.empty() &&
          std::find(field.choices.begin(), field.choices.end(),
                    value.get_ref<const std::string&>()) == field.choices.end()) {
        return Invalid(field.name, "must be one of " + Join(field.choices));
      }
      return {};
    case FieldType::kStringList:
      if (!value.is_array()) {
        return Invalid(field.name, "must be an array of strings");
      }
      // An empty array passes; one item that isn't a string refuses the whole list.
      for (const Json& item : value) {
        if (!item.is_string()) {
          return Invalid(field.name, "must be an array of strings");
        }
      }
      return {};
    case FieldType::kInteger:
      // The JSON library keeps 1.0 as a floating-point number, so it is refused here although its
      // value is whole.
      if (!value.is_number_integer()) {
        return Invalid(field.name, "must be an integer");
      }
      return {};
  }
  return {};
}

// Read-only members that every record has besides its fields.
bool IsCommonMember(std::string_view name) {
  return name == "id" || name == "created_at" || name == "updated_at" || name == "download_url";
}

}  // namespace

const std::vector<Resource>& Resources() {
  // Built on the first call and kept until the program ends, so the pointers that FindResource
  // returns into it stay valid.
  static const std::vector<Resource> resources = BuildResources();
  return resources;
}

const Resource* FindResource(std::string_view name) {
  for (const Resource& resource : Resources()) {
    if (resource.name == name) {
      return &resource;
    }
  }
  return nullptr;
}

const Field* FindField(const Resource& resource, std::string_view name) {
  for (const Field& field : resource.fields) {
    if (field.name == name) {
      return &field;
    }
  }
  return nullptr;
}

Reply<void> ValidateBody(const Resource& resource, const Json& body, BodyUse use) {
  // Members are visited in the order of the body, so the first bad one there is the one reported.
  for (const auto& [name, value] : body.items()) {
    const Field* field = FindField(resource, name);
    if (field == nullptr) {
      // The table is asked first, and only a name it lacks is compared with the common members: id
      // is skipped, while a misspelt title is refused.
      if (IsCommonMember(name)) {
        continue;
      }
      return Invalid(name, "unknown field");
    }
    // Skipped before the value is looked at, so a read-only member is accepted even with the wrong
    // type.
    if (field->access == Access::kReadOnly) {
      continue;
    }
    if (auto checked = CheckValue(*field, value); !checked) {
      return checked;
    }
  }
  // Runs after the members present were checked, so a wrong type is reported before a missing
  // member. An update skips this and may leave out required members.
  if (use == BodyUse::kCreate) {
    for (const Field& field : resource.fields) {
      // Only presence is tested here; a null title has already failed in CheckValue.
      if (field.access == Access::kRequired && !body.contains(field.name)) {
        return Invalid(field.name, "is required");
      }
    }
  }
  return {};
}

Json DefaultValue(const Field& field) {
  switch (field.type) {
    case FieldType::kStringList:
      return Json::array();
    case FieldType::kInteger:
      return 0;
    case FieldType::kString:
      // A new case without a status thus gets "open", and a string field without choices gets an
      // empty string.
      return field.choices.empty() ? Json("") : Json(std::string(field.choices.front()));
    case FieldType::kNullableString:
      break;
  }
  // Becomes a JSON null, the default of nullable strings such as description.
  return nullptr;
}

}  // namespace corvane::emulator
