// Measuring results and cutting records down, on the raw spans of the JSON reader.
#include "mcp/budget.h"

#include <algorithm>

#include "base/unicode.h"
#include "json/decode.h"
#include "json/json.h"

namespace corvane::mcp {
namespace {

// One string value of a document: its span (quotes included) and the top-level member it is in.
struct StringValue {
  size_t begin;
  size_t end;
  std::string member;
};

// The end of the string token that starts at `at` (after its closing quote).
size_t StringEnd(std::string_view json, size_t at) {
  size_t i = at + 1;
  while (i < json.size() && json[i] != '"') {
    i += json[i] == '\\' ? 2 : 1;
  }
  return i + 1;
}

// Every string value inside the records at `record_depth` of the compact `json` (keys left
// out), with the member of the record it is in.
std::vector<StringValue> StringValues(std::string_view json, int record_depth) {
  std::vector<StringValue> values;
  int depth = 0;
  std::string member;
  for (size_t i = 0; i < json.size();) {
    char c = json[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      size_t end = StringEnd(json, i);
      bool key = end < json.size() && json[end] == ':';
      if (key && depth == record_depth) {
        member = json::DecodeString(json.substr(i, end - i), "key").value_or("");
      } else if (!key && depth >= record_depth) {
        // Strings outside the records (a page's cursor) are never cut.
        values.push_back({i, end, member});
      }
      i = end;
      continue;
    }
    ++i;
  }
  return values;
}

// The length of the first characters of the string content `content` that fit `limit` bytes,
// never splitting an escape or a UTF-8 sequence.
size_t CutPoint(std::string_view content, size_t limit) {
  size_t i = 0;
  while (i < content.size()) {
    size_t step = 1;
    if (content[i] == '\\') {
      step = i + 1 < content.size() && content[i + 1] == 'u' ? 6 : 2;
    } else {
      step = std::max<size_t>(unicode::DecodeRune(content.substr(i)).size, 1);
    }
    if (i + step > limit) {
      break;
    }
    i += step;
  }
  return i;
}

// `json` with every string value longer than `limit` bytes cut to it and marked.
std::string CutAt(std::string_view json, const std::vector<StringValue>& values, size_t limit,
                  std::vector<std::string>* cut) {
  std::string out;
  out.reserve(json.size());
  size_t copied = 0;
  for (const StringValue& value : values) {
    std::string_view content = json.substr(value.begin + 1, value.end - value.begin - 2);
    if (content.size() <= limit + kCutMark.size()) {
      continue;  // cutting it would not make it shorter
    }
    out.append(json, copied, value.begin + 1 - copied);
    out.append(content.substr(0, CutPoint(content, limit)));
    out += kCutMark;
    out += '"';
    copied = value.end;
    if (cut != nullptr && std::find(cut->begin(), cut->end(), value.member) == cut->end()) {
      cut->push_back(value.member);
    }
  }
  out.append(json, copied);
  return out;
}

}  // namespace

size_t DocumentCost(std::string_view json) {
  std::string escaped;
  escaped.reserve(json.size() + json.size() / 4 + 2);
  json::EncodeString(escaped, json);
  return json.size() + escaped.size();
}

std::string Project(std::string_view record, const std::vector<std::string>& fields) {
  Result<json::Object> object =
      fields.empty() ? Result<json::Object>(json::Object()) : json::DecodeObject(record);
  if (fields.empty() || !object || !record.starts_with('{')) {
    return std::string(record);
  }
  std::string out = "{";
  for (const json::Object::Member& member : object->members()) {
    if (member.key != "id" && std::find(fields.begin(), fields.end(), member.key) == fields.end()) {
      continue;
    }
    out += out.size() > 1 ? "," : "";
    json::EncodeString(out, member.key);
    out += ':';
    out += member.value;
  }
  return out + "}";
}

Result<std::vector<std::string>> FitStrings(std::string& json, size_t budget, Holds holds) {
  size_t room = budget > kResultFrame ? budget - kResultFrame : 0;
  if (DocumentCost(json) <= room) {
    return std::vector<std::string>{};
  }
  // A record is the document ({) or an element of its data ({"data":[{).
  std::vector<StringValue> values = StringValues(json, holds == Holds::kPage ? 3 : 1);
  size_t longest = 0;
  for (const StringValue& value : values) {
    longest = std::max(longest, value.end - value.begin - 2);
  }
  // The longest cut that fits: every string above it is cut to it.
  size_t low = 0;
  size_t high = longest;
  if (DocumentCost(CutAt(json, values, low, nullptr)) > room) {
    return Fail("the record does not fit the result's budget of " + std::to_string(budget) +
                " bytes even with its strings cut; ask for fewer fields");
  }
  while (low < high) {
    size_t mid = low + (high - low + 1) / 2;
    if (DocumentCost(CutAt(json, values, mid, nullptr)) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::vector<std::string> cut;
  json = CutAt(json, values, low, &cut);
  return cut;
}

}  // namespace corvane::mcp
