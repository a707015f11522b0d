// Tool results: masking, compaction into valid UTF-8, and the two embeddings MCP asks for.
#include "mcp/result.h"

#include <utility>

#include "base/error.h"
#include "json/json.h"
#include "mcp/message.h"
#include "output/mask.h"
#include "output/output.h"

namespace corvane::mcp {
namespace {

// The envelope the CLI prints for `error`, with the HTTP status in it too: a tool result has
// no exit code to tell a missing record from a refused key.
std::string Envelope(const Error& error) {
  StringWriter envelope;
  if (const APIError* api = FindAPIError(error); api != nullptr) {
    output::writeEnvelope(envelope, api->StatusCode, api->Code,
                          api->Message.empty() ? api->Error() : api->Message);
  } else {
    output::writeEnvelope(envelope, 0, "", error.message());
  }
  return envelope.Take();
}

}  // namespace

std::string ToolCallReply(std::string_view id, Result<std::string> outcome, std::string_view key) {
  const bool is_error = !outcome;
  std::string document = is_error ? Envelope(outcome.error()) : std::move(*outcome);
  // Masked once, before the document is embedded: the text block escapes it once more, and an
  // escape of an escape ("\\u0076" for a "v" written "\u0076") no longer reads as the key.
  if (key.size() >= output::kMinMaskedKey) {
    document = output::MaskKey(document, key);
  }
  std::string compact;
  const bool valid = static_cast<bool>(
      json::Compact(compact, document, json::HTMLEscape::kNo, json::InvalidUTF8::kReplace));
  if (valid) {
    document = std::string();
  }
  // Not JSON only when empty (an empty reply): the text block's encoding makes it valid UTF-8.
  const std::string_view text = valid ? std::string_view(compact) : std::string_view(document);
  std::string line = ResultReplyStart(id);
  // The text block is the document once more, with a backslash before each quotation mark:
  // room for that and the newline the line ends with, so that the line is never moved.
  line.reserve(line.size() + text.size() * 5 / 2 + 128);
  line += R"({"content":[{"type":"text","text":)";
  json::EncodeString(line, text);
  line += "}]";
  if (valid && compact.starts_with('{')) {
    line += R"(,"structuredContent":)";
    line += compact;
  }
  line += is_error ? R"(,"isError":true}})" : R"(,"isError":false}})";
  return line;
}

std::string OutOfMemoryReply(std::string_view id, std::string_view tool) {
  return ToolCallReply(id,
                       Fail("not enough memory for the result of " + std::string(tool) +
                            ": ask for less (a smaller limit, or one page rather than all)"),
                       "");
}

}  // namespace corvane::mcp
