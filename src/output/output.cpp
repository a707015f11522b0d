// Result printing, the error envelope and exit codes.
#include "output/output.h"

#include <new>
#include <string>

#include "base/unicode.h"
#include "json/json.h"
#include "platform/memory.h"

namespace corvane::output {
namespace {

constexpr size_t kHugeBuffer = size_t{8} << 20;

}  // namespace

Result<void> JSON(Writer& out, std::string_view document) {
  if (unicode::TrimSpace(document).empty()) {
    return {};
  }
  std::string buffer;
  try {
    // Re-indenting compact text about doubles it (json::Indent reserves the same). The buffer
    // of a large reply asks for huge pages: page faults, not the re-indenting, would dominate.
    buffer.reserve(2 * document.size() + 64);
    if (buffer.capacity() >= kHugeBuffer) {
      platform::AdviseHugePages(buffer.data(), buffer.capacity());
    }
    if (!json::Indent(buffer, document, "", "  ")) {
      // Not one JSON value (for example a %q-formatted document with a \x escape): as is.
      buffer.assign(document);
    }
    buffer.push_back('\n');
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory to pretty-print a document of " +
                std::to_string(document.size()) + " bytes");
  }
  return out.Write(buffer);
}

JSONStream::JSONStream() : indent_(indented_, "", "  ") {}

JSONStream::~JSONStream() = default;

Result<void> JSONStream::Write(std::string_view bytes) {
  received_ += bytes.size();
  if (out_of_memory_) return {};
  try {
    document_.append(bytes);
    indent_.Feed(document_);
    if (indent_.invalid() && indented_.capacity() != 0) {
      indented_ = std::string();  // the document will be printed as received
    }
  } catch (const std::bad_alloc&) {
    GiveUp();
  }
  return {};
}

void JSONStream::Expect(uint64_t size) {
  if (out_of_memory_) return;
  try {
    // As in JSON: large buffers ask for huge pages, and only the pages used count.
    document_.reserve(size);
    if (document_.capacity() >= kHugeBuffer) {
      platform::AdviseHugePages(document_.data(), document_.capacity());
    }
    // Re-indenting compact text about doubles it.
    indented_.reserve(2 * size + 64);
    if (indented_.capacity() >= kHugeBuffer) {
      platform::AdviseHugePages(indented_.data(), indented_.capacity());
    }
  } catch (const std::bad_alloc&) {
    GiveUp();
  }
}

void JSONStream::GiveUp() noexcept {
  out_of_memory_ = true;
  document_ = std::string();
  indented_ = std::string();
}

Result<void> JSONStream::Print(Writer& out) {
  try {
    if (!out_of_memory_) {
      if (unicode::TrimSpace(document_).empty()) {
        return {};
      }
      if (!indent_.Finish(document_)) {
        // Not one JSON value: printed as received.
        document_.push_back('\n');
        return out.Write(document_);
      }
      indented_.push_back('\n');
      return out.Write(indented_);
    }
  } catch (const std::bad_alloc&) {
    GiveUp();
  }
  return Fail("not enough memory to pretty-print a document of " + std::to_string(received_) +
              " bytes");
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
