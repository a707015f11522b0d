// Hiding the API key in everything corvane writes about a failure or an exchange.
#include "output/mask.h"

#include "json/json.h"

namespace corvane::output {
namespace {

void replaceAll(std::string& text, std::string_view needle) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
    out.append(text, from, at - from);
    out.append(kKeyMask);
    from = at + needle.size();
  }
  if (from == 0) {
    return;
  }
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

std::string MaskKey(std::string_view text, std::string_view key) {
  std::string masked(text);
  if (key.size() < kMinMaskedKey) {
    return masked;
  }
  replaceAll(masked, key);
  // A body that quotes the key inside a JSON string may carry it escaped (\/, \u003c, ...).
  std::string encoded;
  json::EncodeString(encoded, key);
  std::string_view inner = std::string_view(encoded).substr(1, encoded.size() - 2);
  if (inner != key) {
    replaceAll(masked, inner);
  }
  return masked;
}

}  // namespace corvane::output
