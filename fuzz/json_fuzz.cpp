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
#include "json/indent_stream.h"
#include "json/json.h"
#include "json/parted_indent.h"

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

// IndentStream fed `text` in pieces (their size from the first byte) through a buffer that
// forgets what the stream no longer needs, its output taken away every other piece: the same
// bytes as Indent, and the forgotten text rebuilt exactly from the output while no white space
// was met.
void CheckStream(std::string_view text, bool valid, const std::string& indented) {
  const size_t piece = 1 + (text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 16);
  std::string out, taken, window;
  json::IndentStream stream(out, "", "  ");
  size_t forgotten = 0;
  for (size_t at = 0; at < text.size(); at += piece) {
    window.append(text.substr(at, piece));
    stream.Feed(window);
    const size_t drop = stream.needed_from();
    stream.Drop(drop);
    window.erase(0, drop);
    forgotten += drop;
    if (!stream.spaced() && !stream.invalid()) {
      const std::string so_far = taken + out;
      std::string rebuilt(so_far.size(), '\0');
      rebuilt.resize(json::Unindent(rebuilt.data(), so_far));
      Check(rebuilt == text.substr(0, forgotten));
    }
    if (at / piece % 2 == 1) {
      taken += out;
      out.clear();
    }
  }
  const bool finished = stream.Finish(window).has_value();
  Check(finished == valid);
  if (finished) {
    Check(taken + out == indented);
  }
}

// Re-indented in parts of a few bytes (their size from the second byte), as a large document
// is on several threads: the same outcome as one walk, error message included, from Indent and
// from IndentStream.
void CheckParts(std::string_view text, bool valid, const std::string& indented,
                const std::string& error) {
  const size_t least = 1 + (text.size() > 1 ? static_cast<unsigned char>(text[1]) % 8 : 0);
  json::detail::PartedIndent::ShapeForTests({{3, least}});
  std::string parted;
  auto result = json::Indent(parted, text, "", "  ");
  Check(result.has_value() == valid);
  Check(valid ? parted == indented : result.error().message() == error);
  CheckStream(text, valid, indented);
  json::detail::PartedIndent::ShapeForTests(std::nullopt);
}

void CheckDocument(std::string_view text) {
  bool valid = json::Valid(text);
  std::string indented;
  auto indent_result = json::Indent(indented, text, "", "  ");
  bool indent_ok = indent_result.has_value();
  Check(valid == indent_ok);
  CheckParts(text, valid, indented, indent_ok ? "" : indent_result.error().message());
  std::string compact;
  Check(json::Compact(compact, text, json::HTMLEscape::kNo).has_value() == valid);
  auto object = json::DecodeObject(text);
  // The lines scripts/json_differential.py reads.
  fuzz::DiffLine(valid ? "doc 1" : "doc 0", {text, compact});
  CheckStream(text, valid, indented);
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
