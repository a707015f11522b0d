// The trace of the HTTP traffic: prefixes, masking and the notes on bodies and timings.
#include "output/trace.h"

#include <cstdio>
#include <utility>

#include "base/unicode.h"
#include "output/mask.h"
#include "output/terminal_text.h"

namespace corvane::output {
namespace {

// Turns the events of an HTTP exchange into prefixed lines on one Writer. Every public method ends
// in line(), which masks the key, escapes control characters and hands over prefix, text and line
// feed in a single write. Head replaces credentials after splitting its input, while Body masks
// and cuts the whole text before splitting. Nothing is remembered between calls, so lines appear
// in the order of the calls.
char PrefixOf(Direction direction) { return direction == Direction::kSent ? '>' : '<'; }

// "Authorization: Bearer sk-..." -> "Authorization: Bearer ***"; other lines as they are.
std::string MaskCredentials(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return std::string(line);
  }
  // Lowercased and trimmed for the comparison only: "AUTHORIZATION : x" matches too, and the
  // output keeps the name as it was spelled.
  std::string name = unicode::ToLower(unicode::TrimSpace(line.substr(0, colon)));
  if (name != "authorization" && name != "proxy-authorization") {
    return std::string(line);
  }
  std::string_view value = unicode::TrimSpace(line.substr(colon + 1));
  std::string_view scheme = value.substr(0, value.find(' '));
  std::string masked(line.substr(0, colon + 1));
  masked += " ";
  // Without a space, find gives npos and the scheme is the whole value, which may itself be the
  // secret, so only the mask is written.
  if (scheme.size() < value.size()) {
    masked.append(scheme).append(" ");
  }
  masked += kKeyMask;
  return masked;
}

// Control characters (tab aside) as \xNN, NN the character's code, so that no reply can steer
// the terminal: C0, DEL and C1, the last in UTF-8 or as a byte that is not UTF-8.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Character c = CharacterAt(text, i);
    if ((c.code < 0x20 && c.code != '\t') || c.code == 0x7f || IsC1Control(c.code)) {
      // Codes that get here are at most 0x9f, so the escape takes four characters and a NUL.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c.code));
      out += escaped;
    } else {
      out.append(text.substr(i, c.size));
    }
    i += c.size;
  }
  return out;
}

std::string Milliseconds(std::chrono::microseconds span) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(span.count()) / 1000);
  return text;
}

}  // namespace

TraceWriter::TraceWriter(Writer& out, std::string key) : out_(out), key_(std::move(key)) {}

void TraceWriter::Started(std::string_view method, std::string_view url) {
  line('*', std::string(method) + " " + std::string(url));
}

void TraceWriter::Head(Direction direction, std::string_view lines) {
  // The loop below writes nothing for empty input, yet an empty head line must still show as its
  // prefix.
  if (lines.empty()) {
    line(PrefixOf(direction), "");
  }
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string_view text = lines.substr(0, end);
    // npos + 1 would wrap to 0, remove nothing and loop forever, so a last line without LF removes
    // all that is left.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    line(PrefixOf(direction), MaskCredentials(text));
  }
}

void TraceWriter::Body(Direction direction, const TracedBody& body) {
  if (body.size == 0) {
    return;
  }
  const std::string size = std::to_string(body.size) + (body.size == 1 ? " byte" : " bytes");
  if (body.file) {
    line('*', "body: " + size + " of a file, not shown");
    return;
  }
  if (body.shown.empty()) {
    line('*', "body: " + size + ", not JSON, not shown");
    return;
  }
  // Where only the first bytes came, the last of them may begin the key.
  const bool partial = body.size > body.shown.size();
  std::string shown = partial ? MaskKeyInPrefix(body.shown, key_) : MaskKey(body.shown, key_);
  // The limit counts masked bytes: a complete body over it is not cut when masking shortens it
  // enough.
  const bool cut = partial || shown.size() > kTracedBodyBytes;
  if (shown.size() > kTracedBodyBytes) {
    shown.resize(kTracedBodyBytes);
  }
  std::string_view rest = shown;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    line(PrefixOf(direction), text);
  }
  if (cut) {
    // The first number is the body's original size, the second the length of the masked text kept,
    // line feeds included.
    line('*', "body: " + size + ", the first " + std::to_string(shown.size()) + " shown");
  }
}

void TraceWriter::Ended(const ExchangeTimings& times, uint64_t sent, uint64_t received,
                        std::string_view failure) {
  line('*', "times: name lookup " + Milliseconds(times.name_lookup) + ", connect " +
                Milliseconds(times.connect) + ", TLS " + Milliseconds(times.tls) + ", first byte " +
                Milliseconds(times.first_byte) + ", total " + Milliseconds(times.total));
  line('*', "bytes: sent " + std::to_string(sent) + ", received " + std::to_string(received));
  if (!failure.empty()) {
    line('*', "failed: " + std::string(failure));
  }
}

void TraceWriter::line(char prefix, std::string_view text) {
  std::string out(1, prefix);
  if (!text.empty()) {
    // Masking comes first, because escaping could change characters inside the key and keep it
    // from matching.
    out += " " + EscapeControls(MaskKey(text, key_));
  }
  out += "\n";
  (void)out_.Write(out);
}

}  // namespace corvane::output
