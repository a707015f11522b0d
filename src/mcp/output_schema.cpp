// Output schemas by kind of tool; written once, valid in draft-07 and in 2020-12 alike.
#include "mcp/output_schema.h"

#include <string_view>

namespace corvane::mcp {
namespace {

// A reply that is not an object comes as {"value":<reply>}, an object too.
constexpr std::string_view kRecord = R"({"type":"object","properties":{"id":{"type":"string"}}})";

constexpr std::string_view kPage =
    R"({"type":"object","properties":{"data":{"type":"array","items":{"type":"object"}},)"
    R"("has_more":{"type":"boolean"},"next_cursor":{"type":["string","null"]}},)"
    R"("required":["data","has_more","next_cursor"]})";

constexpr std::string_view kDeleted =
    R"({"type":"object","properties":{"id":{"type":"string"},"deleted":{"type":"boolean"}},)"
    R"("required":["id","deleted"]})";

constexpr std::string_view kDownloaded =
    R"({"type":"object","properties":{"id":{"type":"string"},"path":{"type":"string"},)"
    R"("status":{"const":"downloaded"}},"required":["id","path","status"]})";

constexpr std::string_view kFailure =
    R"({"type":"object","properties":{"error":{"type":"object","properties":{)"
    R"("status":{"type":"integer"},"code":{"type":"string"},"message":{"type":"string"},)"
    R"("attempts":{"type":"integer"}},)"
    R"("required":["status","code","message"]}},"required":["error"]})";

std::string_view Success(ToolKind kind) {
  switch (kind) {
    case ToolKind::kList:
      return kPage;
    case ToolKind::kDelete:
      return kDeleted;
    case ToolKind::kDownload:
      return kDownloaded;
    case ToolKind::kGet:
    case ToolKind::kCreate:
    case ToolKind::kUpdate:
    case ToolKind::kMe:
    case ToolKind::kUpload:
      break;
  }
  return kRecord;
}

}  // namespace

std::string OutputSchema(const Tool& tool) {
  // The revisions of 2025 want "type":"object" at the root; the failure document is the other
  // branch, so that an isError result conforms too.
  std::string out = R"({"type":"object","anyOf":[)";
  out += Success(tool.kind);
  out += ',';
  out += kFailure;
  out += "]}";
  return out;
}

}  // namespace corvane::mcp
