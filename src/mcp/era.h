// The protocol revisions corvane-mcp speaks, in two eras: the handshake era (a session opened
// by initialize) and the stateless era (the version and capabilities in each request's _meta).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::mcp {

/// What one revision's messages carry.
struct Revision {
  std::string_view version;
  bool stateless = false;    ///< no handshake; results carry resultType and caching hints
  bool annotations = false;  ///< tool annotations
  bool structured = false;   ///< structuredContent, outputSchema and a tool's own title
};

/// Every revision the server speaks, newest first.
inline constexpr Revision kRevisions[] = {
    {.version = "2026-07-28", .stateless = true, .annotations = true, .structured = true},
    {.version = "2025-11-25", .annotations = true, .structured = true},
    {.version = "2025-06-18", .annotations = true, .structured = true},
    {.version = "2025-03-26", .annotations = true},
    {.version = "2024-11-05"},
};

/// The revision named `version`, or nullptr.
const Revision* FindRevision(std::string_view version);

/// The revision initialize settles on: the client's when it is a handshake revision, else the
/// newest handshake revision.
const Revision& NegotiateHandshake(std::string_view requested);

/// What a request's params._meta says of its era.
struct RequestMeta {
  bool stateless = false;              ///< it names a protocol version: served without a session
  std::optional<std::string> version;  ///< the version it names, when a string
  bool clientCapabilities = false;     ///< it declares the client's capabilities (an object)
};

/// Reads params._meta; a request without a protocol version there is of the handshake era.
RequestMeta ReadRequestMeta(std::string_view params);

/// Whether a stateless result also carries the caching hints (ttlMs, cacheScope).
enum class Cacheable { kNo, kYes };

/// `result` (a JSON object) with the members each stateless result carries: "resultType", the
/// server's identity in "_meta" and, when `cacheable`, "ttlMs" and "cacheScope".
std::string StatelessResult(std::string_view result, Cacheable cacheable);

/// The error reply to a stateless request whose version the server does not speak: code -32022
/// with the supported versions and the requested one.
std::string UnsupportedVersionReply(std::string_view id, std::string_view requested);

/// The server/discover result (before StatelessResult): the stateless versions, the
/// capabilities and `instructions`.
std::string DiscoverResult(std::string_view instructions);

}  // namespace corvane::mcp
