// Query encoding and identifier escaping for request URLs.
#include "client/query.h"

#include <cstring>

#include "base/quote.h"

namespace corvane::client {
namespace {

// The high half of the byte comes first: "/" (0x2F) gives "%2F". The byte has to be unsigned, or
// the shift could yield a negative index.
void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

void Query::Set(const std::string& name, std::string value) { values_[name] = {std::move(value)}; }

void Query::Add(const std::string& name, std::string value) {
  values_[name].push_back(std::move(value));
}

// The pointer refers into the stored list, so a later Set or Add for the same name can invalidate
// it.
const std::string* Query::Get(const std::string& name) const {
  auto found = values_.find(name);
  if (found == values_.end() || found->second.empty()) {
    return nullptr;
  }
  return &found->second.front();
}

bool Query::empty() const {
  for (const auto& entry : values_) {
    if (!entry.second.empty()) {
      return false;
    }
  }
  return true;
}

std::string Query::Encode() const {
  std::string out;
  for (const auto& [name, values] : values_) {
    for (const std::string& value : values) {
      // Each pair writes at least "=", so `out` is empty only before the first one.
      if (!out.empty()) {
        out += '&';
      }
      out += EscapeQueryComponent(name);
      out += '=';
      out += EscapeQueryComponent(value);
    }
  }
  return out;
}

std::string EscapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      out += c;
    } else if (c == ' ') {
      // A literal "+" is escaped, which keeps it distinct from a space: "a b+c" becomes "a+b%2Bc".
      out += '+';
    } else {
      AppendEscaped(out, byte);
    }
  }
  return out;
}

std::string EscapeID(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    auto byte = static_cast<unsigned char>(c);
    // strchr also finds the string's terminating NUL, so without the first test a zero byte would
    // pass through unescaped.
    if (IsUnreserved(byte) || (c != '\0' && std::strchr("$&+:=@", c) != nullptr)) {
      out += c;
    } else {
      AppendEscaped(out, byte);
    }
  }
  return out;
}

Result<void> CheckID(std::string_view id) {
  // EscapeID leaves dots as they are, so it cannot neutralise "." or ".."; they have to be refused
  // here. Longer ids such as "..." pass.
  if (id.empty() || id == "." || id == "..") {
    return Fail("invalid id " + Quote(id));
  }
  return {};
}

}  // namespace corvane::client
