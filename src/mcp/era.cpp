// The era adapter: where a request's version comes from and what each era's results carry.
#include "mcp/era.h"

#include "cmd/version.h"
#include "json/decode.h"
#include "json/json.h"
#include "mcp/message.h"

namespace corvane::mcp {
namespace {

constexpr int64_t kUnsupportedProtocolVersion = -32022;

// The tool list never changes while the process runs, and holds nothing of the user's.
constexpr std::string_view kCachingHints = R"("ttlMs":3600000,"cacheScope":"public")";

// The JSON array of the stateless versions.
std::string StatelessVersions() {
  // The lone opening bracket has length 1, so the size test in the loop puts a comma before every
  // version but the first. With the current table the result is ["2026-07-28"].
  std::string out = "[";
  for (const Revision& revision : kRevisions) {
    if (revision.stateless) {
      out += out.size() > 1 ? "," : "";
      json::EncodeString(out, revision.version);
    }
  }
  return out + "]";
}

}  // namespace

// The match is exact, byte for byte. The pointer refers to the constant table, so it stays valid
// while the process runs and must not be freed.
const Revision* FindRevision(std::string_view version) {
  for (const Revision& revision : kRevisions) {
    if (revision.version == version) {
      return &revision;
    }
  }
  return nullptr;
}

// Since kRevisions runs newest first, the first handshake revision met is the fallback.
// "2025-03-26" gets itself, while "2026-07-28", being stateless, gets 2025-11-25, as an unknown
// string does.
const Revision& NegotiateHandshake(std::string_view requested) {
  const Revision* newest = nullptr;
  for (const Revision& revision : kRevisions) {
    if (revision.stateless) {
      continue;
    }
    if (revision.version == requested) {
      return revision;
    }
    newest = newest == nullptr ? &revision : newest;
  }
  // Needs at least one handshake revision in kRevisions; without one this would dereference null.
  return *newest;
}

RequestMeta ReadRequestMeta(std::string_view params) {
  RequestMeta meta;
  Result<json::Object> object = json::DecodeObject(params);
  const std::string_view* raw_meta = object ? Member(*object, "_meta") : nullptr;
  // A _meta that is absent or not an object is read as an empty one, so it ends at the missing
  // version below, in the handshake era.
  Result<json::Object> fields = raw_meta != nullptr && raw_meta->starts_with('{')
                                    ? json::DecodeObject(*raw_meta)
                                    : Result<json::Object>(json::Object());
  if (!fields) {
    return meta;
  }
  const std::string_view* version = Member(*fields, "io.modelcontextprotocol/protocolVersion");
  if (version == nullptr) {
    return meta;
  }
  // The member's presence decides the era, whatever its type. A version of 5 gives stateless with
  // no version set, and a string that fails to decode gives an empty version.
  meta.stateless = true;
  if (version->starts_with('"')) {
    meta.version = json::DecodeString(*version, "protocolVersion").value_or("");
  }
  const std::string_view* capabilities =
      Member(*fields, "io.modelcontextprotocol/clientCapabilities");
  meta.clientCapabilities = capabilities != nullptr && capabilities->starts_with('{');
  return meta;
}

std::string StatelessResult(std::string_view result, Cacheable cacheable) {
  // `result` is an object the server built: its closing brace is its last byte.
  std::string out(result.substr(0, result.size() - 1));
  // "{}" has become "{" here and takes no comma; a result with members needs one before
  // resultType.
  out += out.size() > 1 ? "," : "";
  out += R"("resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":)";
  out += R"({"name":"corvane-mcp","version":)";
  json::EncodeString(out, cmd::cliVersion());
  // Closes serverInfo and _meta only. The outer object stays open for the caching hints.
  out += "}}";
  if (cacheable == Cacheable::kYes) {
    out += ',';
    out += kCachingHints;
  }
  out += '}';
  return out;
}

// The id is copied in as it stands, so it must already be JSON text, with its quotes if it is a
// string. The requested version is plain text and is encoded here.
std::string UnsupportedVersionReply(std::string_view id, std::string_view requested) {
  std::string reply = R"({"jsonrpc":"2.0","id":)";
  reply += id;
  reply += R"(,"error":{"code":)" + std::to_string(kUnsupportedProtocolVersion);
  reply += R"(,"message":"Unsupported protocol version","data":{"supported":)";
  reply += StatelessVersions();
  reply += R"(,"requested":)";
  json::EncodeString(reply, requested);
  reply += "}}}";
  return reply;
}

std::string DiscoverResult(std::string_view instructions) {
  std::string out = R"({"supportedVersions":)" + StatelessVersions();
  out += R"(,"capabilities":{"tools":{"listChanged":false}},"instructions":)";
  json::EncodeString(out, instructions);
  out += '}';
  return out;
}

}  // namespace corvane::mcp
