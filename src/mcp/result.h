// Shaping the outcome of a tool call into its "tools/call" reply: the one place where a reply
// of the service becomes what the agent reads.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::mcp {

/// The reply line (without its newline) to the tools/call request `id` for `outcome`:
/// {"jsonrpc":"2.0","id":..,"result":{"content":[{"type":"text","text":<json>}],
/// "structuredContent":<json>,"isError":..}}, structuredContent only for an object. A failure
/// is the envelope the CLI prints for it, with the HTTP status. The document has `key` masked
/// before it is embedded anywhere, however the service spelt the key, and every byte that is
/// not UTF-8 written as \ufffd: the line is valid UTF-8 JSON. Besides the line, the document is
/// copied twice at most (masked, then compacted). Throws std::bad_alloc when that does not fit.
std::string ToolCallReply(std::string_view id, Result<std::string> outcome, std::string_view key);

/// The reply to the tools/call request `id` of `tool` whose result did not fit in memory: an
/// isError result naming the way out. Small, so that it can be built once the large buffers
/// are gone.
std::string OutOfMemoryReply(std::string_view id, std::string_view tool);

}  // namespace corvane::mcp
