// Checking tool arguments on raw JSON spans: types, choices, required and unknown members.
#include "mcp/arguments.h"

#include <algorithm>
#include <charconv>

#include "json/decode.h"
#include "json/json.h"

namespace corvane::mcp {
namespace {

// Turns the raw arguments object of a call into typed values, or into one message that says what
// is wrong. Check decodes the object, looks up the parameter for each member, and tests the raw
// span against that parameter's type before storing the result in the map for its type. A second
// pass then looks for required parameters that no map holds. The first failure ends the check, so
// nothing partly checked is returned, and the accessors at the end read only what passed.
const char* KindName(char first) {
  switch (first) {
    case '"':
      return "a string";
    case '{':
      return "an object";
    case '[':
      return "an array";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      return "a number";
  }
}

// Tells the kind found from the first byte alone, so `raw` must not be empty. With `null` where a
// string is wanted, the message ends in "must be a string, not null".
Error WrongType(const Param& param, std::string_view raw, const char* wanted) {
  return Error("argument \"" + param.name + "\" must be " + wanted + ", not " +
               KindName(raw.front()));
}

// A JSON integer: digits with an optional minus, or a number whose fraction is zero ("5.0").
std::optional<int64_t> ParseInteger(std::string_view raw) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  // Covers text that does not start with an integer, such as `true`, and digits beyond the range
  // of int64_t.
  if (error != std::errc()) {
    return std::nullopt;
  }
  // What follows the integer part must be nothing, or a point and zeros. "5.0" leaves ".0" and
  // passes as 5; "5.2" leaves ".2" and "5e0" leaves "e0", and both are refused.
  std::string_view rest(end, static_cast<size_t>(raw.data() + raw.size() - end));
  if (!rest.empty() &&
      rest.find_first_not_of('0', rest.starts_with('.') ? 1 : 0) != std::string_view::npos) {
    return std::nullopt;
  }
  return value;
}

// "it takes a, b" or "it takes no arguments".
std::string TakenNames(const Tool& tool) {
  if (tool.params.empty()) {
    return "it takes no arguments";
  }
  std::string names = "it takes ";
  for (size_t i = 0; i < tool.params.size(); ++i) {
    names += (i > 0 ? ", " : "") + tool.params[i].name;
  }
  return names;
}

}  // namespace

Result<Arguments> Arguments::Check(const Tool& tool, std::string_view raw) {
  Result<json::Object> object = json::DecodeObject(raw);
  if (!object) {
    return Fail("\"arguments\" must be an object");
  }
  Arguments args;
  for (const json::Object::Member& member : object->members()) {
    const Param* param = tool.FindParam(member.key);
    if (param == nullptr) {
      return Fail("unknown argument \"" + member.key + "\" for tool " + tool.name + " (" +
                  TakenNames(tool) + ")");
    }
    // A null falls to the type checks below: no schema of a tool allows it.
    std::string_view value = member.value;
    switch (param->type) {
      case ParamType::kString: {
        if (!value.starts_with('"')) {
          return Fail(WrongType(*param, value, "a string"));
        }
        std::string text = json::DecodeString(value, param->name).value_or("");
        // An optional string may be empty, but if it has choices the next test still refuses ""
        // unless it is one of them.
        if (param->required && text.empty()) {
          return Fail("argument \"" + param->name + "\" must not be empty");
        }
        if (!param->choices.empty() &&
            std::find(param->choices.begin(), param->choices.end(), text) == param->choices.end()) {
          std::string allowed;
          for (const std::string& choice : param->choices) {
            allowed += (allowed.empty() ? "" : ", ") + choice;
          }
          return Fail("argument \"" + param->name + "\" must be one of " + allowed);
        }
        args.texts_[param->name] = std::move(text);
        break;
      }
      case ParamType::kInteger: {
        std::optional<int64_t> number = value.starts_with('"') ? std::nullopt : ParseInteger(value);
        if (!number) {
          return Fail(WrongType(*param, value, "an integer"));
        }
        // The minimum itself is accepted: with a minimum of 1, 1 passes and 0 fails.
        if (*number < param->minimum) {
          return Fail("argument \"" + param->name + "\" must be at least " +
                      std::to_string(param->minimum));
        }
        args.integers_[param->name] = *number;
        break;
      }
      case ParamType::kBoolean:
        // Compares the whole raw text, so the string "true" in quotes is refused.
        if (value != "true" && value != "false") {
          return Fail(WrongType(*param, value, "a boolean"));
        }
        args.flags_[param->name] = value == "true";
        break;
      case ParamType::kStringList: {
        if (!value.starts_with('[')) {
          return Fail(WrongType(*param, value, "an array of strings"));
        }
        Result<std::vector<std::string_view>> items = json::DecodeArray(value, param->name);
        if (!items) {
          return Fail(items.error());
        }
        // The entry is made before any item is read, so an empty array still counts as given in
        // the required pass.
        std::vector<std::string>& list = args.lists_[param->name];
        for (std::string_view item : *items) {
          if (!item.starts_with('"')) {
            return Fail("argument \"" + param->name + "\" must hold only strings, not " +
                        KindName(item.front()));
          }
          list.push_back(json::DecodeString(item, param->name).value_or(""));
        }
        break;
      }
      case ParamType::kObject: {
        if (!value.starts_with('{')) {
          return Fail(WrongType(*param, value, "an object"));
        }
        // Stored beside the strings, so Text returns an object's JSON and the required pass finds
        // it in texts_.
        std::string compact;
        (void)json::Compact(compact, value, json::HTMLEscape::kNo);  // valid: it was decoded
        args.texts_[param->name] = std::move(compact);
        break;
      }
    }
  }
  for (const Param& param : tool.params) {
    // Presence in a map is what counts, not the value: a required boolean given as false passes.
    // This pass must follow the loop above, which fills the maps.
    if (param.required && !args.texts_.contains(param.name) && !args.lists_.contains(param.name) &&
        !args.integers_.contains(param.name) && !args.flags_.contains(param.name)) {
      return Fail("missing required argument \"" + param.name + "\" for tool " + tool.name);
    }
  }
  return args;
}

const std::string& Arguments::Text(std::string_view name) const {
  // Static because a reference is returned, which must outlive the call. A reference to a found
  // value lasts only as long as this Arguments keeps it.
  static const std::string kNone;
  auto it = texts_.find(name);
  return it == texts_.end() ? kNone : it->second;
}

// Unlike Text, List and Flag, this lets a caller tell an absent argument from any value given, 0
// included.
std::optional<int64_t> Arguments::Integer(std::string_view name) const {
  auto it = integers_.find(name);
  if (it == integers_.end()) {
    return std::nullopt;
  }
  return it->second;
}

const std::vector<std::string>& Arguments::List(std::string_view name) const {
  static const std::vector<std::string> kNone;
  auto it = lists_.find(name);
  return it == lists_.end() ? kNone : it->second;
}

bool Arguments::Flag(std::string_view name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second;
}

}  // namespace corvane::mcp
