// Shaping tool results: one compact document, filtered, then wrapped in MCP's result object.
#include "mcp/tool_result.h"

#include <utility>

#include "json/json.h"
#include "mcp/failure.h"
#include "mcp/hidden_text.h"
#include "output/mask.h"

namespace corvane::mcp {
namespace {

// Names at most this many members; the rest are counted.
constexpr size_t kNamedMembers = 20;

std::string CutNote(const std::vector<std::string>& cut, size_t budget) {
  std::string note = "strings were cut to fit the budget of " + std::to_string(budget) +
                     " bytes (each ends in \"" + std::string(kCutMark) + "\"); members cut:";
  for (size_t i = 0; i < cut.size() && i < kNamedMembers; ++i) {
    note += (i > 0 ? ", " : " ") + (cut[i].empty() ? std::string("(the value)") : cut[i]);
  }
  if (cut.size() > kNamedMembers) {
    note += " and " + std::to_string(cut.size() - kNamedMembers) + " more";
  }
  return note + "; get the record with fields to read fewer members";
}

void MaskIn(std::string& document, std::string_view key) {
  if (key.size() >= output::kMinMaskedKey) {
    document = output::MaskKey(document, key);
  }
}

// {"content":[{"type":"text","text":<json>}],"structuredContent":<json>,"isError":..}.
std::string Wrap(std::string document, bool is_error, const Revision& revision,
                 const ResultShaping& shaping) {
  // Masked while it is one document, before it is embedded: the text block escapes it once
  // more, and an escape of an escape ("\\u0076" for a "v" written "\u0076") no longer reads
  // as the key.
  MaskIn(document, shaping.key);
  std::string compact;
  bool valid = static_cast<bool>(
      json::Compact(compact, document, json::HTMLEscape::kNo, json::InvalidUTF8::kReplace));
  if (!valid) {
    // Not JSON: a string value, so that the schema of every tool still holds.
    compact.clear();
    json::EncodeString(compact, document);
  }
  document = std::string();  // the compact copy is all that is needed from here on
  if (!compact.starts_with('{')) {
    compact = R"({"value":)" + compact + "}";
  }
  size_t removed = shaping.keepHiddenText ? 0 : RemoveHiddenText(compact);
  if (removed > 0) {
    MaskIn(compact, shaping.key);  // "sk-\u200blive..." is the key once the filter is done
  }
  std::vector<std::string> cut = shaping.cut;
  Result<std::vector<std::string>> fitted = FitStrings(compact, shaping.budget, Holds::kRecord);
  if (!fitted) {
    return Wrap(FailureDocument(fitted.error()), true, revision, {.key = shaping.key});
  }
  cut.insert(cut.end(), fitted->begin(), fitted->end());
  std::string result = R"({"content":[{"type":"text","text":)";
  json::EncodeString(result, compact);
  result += '}';
  if (!cut.empty()) {
    result += R"(,{"type":"text","text":)";
    json::EncodeString(result, CutNote(cut, shaping.budget));
    result += '}';
  }
  if (removed > 0) {
    result += R"(,{"type":"text","text":)";
    json::EncodeString(
        result, std::to_string(removed) +
                    (removed == 1 ? " invisible character was" : " invisible characters were") +
                    " removed (tags, bidirectional controls, zero-width or "
                    "control characters) from the strings of this result");
    result += '}';
  }
  result += ']';
  if (revision.structured) {
    result += R"(,"structuredContent":)";
    result += compact;
  }
  result += is_error ? R"(,"isError":true)" : R"(,"isError":false)";
  result += '}';
  return result;
}

}  // namespace

std::string ToolResult(Result<std::string> outcome, const Revision& revision,
                       const ResultShaping& shaping) {
  if (outcome) {
    return Wrap(std::move(*outcome), false, revision, shaping);
  }
  return Wrap(FailureDocument(outcome.error(), shaping.attempts), true, revision, shaping);
}

std::string OutOfMemoryResult(std::string_view tool, const Revision& revision) {
  return Wrap(FailureDocument(Error("not enough memory for the result of " + std::string(tool) +
                                    ": ask for less (a smaller limit, or one page rather than "
                                    "all)")),
              true, revision, {});
}

std::string ArgumentFailureResult(std::string_view message, const Revision& revision) {
  return Wrap(ArgumentFailure(message), true, revision, {});
}

}  // namespace corvane::mcp
