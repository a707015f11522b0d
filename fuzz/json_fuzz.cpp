// libFuzzer target for the JSON layer: checks the invariants that tie validation, compaction,
// re-indentation, decoding and string encoding together, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "fuzz_support.h"
#include "json/decode.h"
#include "json/json.h"

namespace {

using namespace corvane;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string CompactOf(std::string_view text, json::HTMLEscape escape = json::HTMLEscape::kNo) {
  std::string out;
  Check(json::Compact(out, text, escape).has_value());
  return out;
}

void CheckDocument(std::string_view text) {
  bool valid = json::Valid(text);
  std::string indented;
  bool indent_ok = json::Indent(indented, text, "", "  ").has_value();
  Check(valid == indent_ok);
  std::string compact;
  Check(json::Compact(compact, text, json::HTMLEscape::kNo).has_value() == valid);
  auto object = json::DecodeObject(text);
  // The lines scripts/json_differential.py reads.
  fuzz::DiffLine(valid ? "doc 1" : "doc 0", {text, compact});
  if (!valid) {
    Check(indented.empty() && compact.empty() && !object);
    return;
  }
  Check(json::Valid(indented));
  Check(json::Valid(compact));
  Check(CompactOf(indented) == compact);
  Check(CompactOf(compact) == compact);
  Check(json::Valid(CompactOf(text, json::HTMLEscape::kYes)));
  char first = compact[0];
  Check(object.has_value() == (first == '{' || compact == "null"));
}

void CheckEncoding(std::string_view text) {
  std::string encoded;
  json::EncodeString(encoded, text);
  fuzz::DiffLine("str", {text, encoded});
  Check(json::Valid(encoded));
  auto decoded = json::DecodeString(encoded, "field");
  Check(decoded.has_value() && *decoded == fuzz::WithInvalidBytesReplaced(text));
  std::string quoted = Quote(text);
  Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  Check(fuzz::WithInvalidBytesReplaced(quoted) == quoted);  // quoting leaves only valid UTF-8
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckDocument(text);
  CheckEncoding(text);
  return 0;
}
