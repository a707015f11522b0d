// Result printing, the error envelope and exit codes.
#include "output/output.h"

#include <new>
#include <string>

#include "base/unicode.h"
#include "json/json.h"
#include "output/print_memory.h"
#include "platform/memory.h"

namespace corvane::output {

Result<void> JSON(Writer& out, std::string_view document) {
  if (unicode::TrimSpace(document).empty()) {
    return {};
  }
  // The buffer of a large reply asks for huge pages: page faults, not the re-indenting, would
  // dominate.
  std::string buffer;
  if (!platform::ReserveLarge(buffer, json::IndentedSizeGuess(document.size()))) {
    return Fail(NotEnoughMemoryToPrint(document.size()));
  }
  if (json::IndentsInParts(document.size())) {
    // The helper threads then take from the one heap: heaps of their own would eat the room
    // that a memory limit leaves.
    platform::ShareOneHeap();
  }
  try {
    if (!json::Indent(buffer, document, "", "  ")) {
      // Not one JSON value (for example a %q-formatted document with a \x escape): as is.
      buffer.assign(document);
    }
    buffer.push_back('\n');
  } catch (const std::bad_alloc&) {
    return Fail(NotEnoughMemoryToPrint(document.size()));
  }
  return out.Write(buffer);
}

int EmitError(Writer& out, const Error& error) {
  const APIError* api = FindAPIError(error);
  if (api == nullptr) {
    writeEnvelope(out, 0, "", error.message());
    return 1;
  }
  if (!unicode::TrimSpace(api->Body).empty() && json::Valid(api->Body)) {
    // A failed write to standard error has nowhere to go; a body too large to print (or to
    // mask) still gets the envelope, which is small.
    if (Result<void> printed = JSON(out, api->Body); !printed) {
      writeEnvelope(out, api->StatusCode, api->Code,
                    api->Error() + ": " + printed.error().message());
    }
  } else {
    writeEnvelope(out, api->StatusCode, api->Code, api->Error());
  }
  return exitForStatus(api->StatusCode);
}

void writeEnvelope(Writer& out, int64_t status, std::string_view code, std::string_view message) {
  std::string document = "{\n  \"error\": {\n";
  if (status != 0) {
    document += "    \"status\": " + std::to_string(status) + ",\n";
  }
  if (!code.empty()) {
    document += "    \"code\": ";
    json::EncodeString(document, code);
    document += ",\n";
  }
  document += "    \"message\": ";
  json::EncodeString(document, message);
  document += "\n  }\n}\n";
  (void)out.Write(document);
}

int exitForStatus(int64_t status) {
  switch (status) {
    case 400:
    case 422:
      return 5;
    case 401:
    case 403:
      return 3;
    case 404:
      return 4;
    default:
      return 1;
  }
}

}  // namespace corvane::output
