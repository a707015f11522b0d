// Validity, compaction and re-indentation of raw JSON text: each is one pass of the scanner
// with a sink that writes tokens straight into the output string.
#include "json/json.h"

#include "base/unicode.h"
#include "json/indent_sink.h"
#include "json/parted_indent.h"
#include "json/scan.h"

namespace corvane::json {
namespace {

using detail::ScanDocument;

// `token` with \ufffd in place of each byte that is not part of valid UTF-8; empty when every
// byte is.
std::string ReplaceInvalidUTF8(std::string_view token) {
  std::string repaired;
  size_t plain = 0;
  for (size_t i = 0; i < token.size();) {
    if (static_cast<unsigned char>(token[i]) < 0x80) {
      ++i;
      continue;
    }
    unicode::Decoded d = unicode::DecodeRune(token.substr(i));
    if (d.rune == unicode::kRuneError && d.size == 1) {
      repaired.append(token, plain, i - plain).append("\\ufffd");
      plain = i + 1;
    }
    i += d.size;
  }
  if (plain > 0) {
    repaired.append(token, plain);
  }
  return repaired;
}

// Writes tokens without white space, optionally escaping <, >, &, U+2028 and U+2029, and
// optionally replacing bytes that are not UTF-8.
class CompactSink {
 public:
  CompactSink(std::string& out, HTMLEscape escape, InvalidUTF8 invalid)
      : out_(out), escape_(escape), invalid_(invalid) {}

  void Open(char c) { out_.push_back(c); }
  void Close(char c) { out_.push_back(c); }
  void Empty(char open) { out_.append(open == '{' ? "{}" : "[]"); }
  void Comma() { out_.push_back(','); }
  void Colon() { out_.push_back(':'); }
  void Scalar(std::string_view token) { out_.append(token); }
  void String(std::string_view token) {
    if (invalid_ == InvalidUTF8::kReplace) {
      if (std::string repaired = ReplaceInvalidUTF8(token); !repaired.empty()) {
        Append(repaired);
        return;
      }
    }
    Append(token);
  }

 private:
  void Append(std::string_view token) {
    if (escape_ == HTMLEscape::kYes) {
      AppendEscaped(token);
    } else {
      out_.append(token);
    }
  }

  void AppendEscaped(std::string_view token);

  std::string& out_;
  HTMLEscape escape_;
  InvalidUTF8 invalid_;
};

void CompactSink::AppendEscaped(std::string_view token) {
  size_t plain = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    const char* escape = nullptr;
    size_t width = 1;
    switch (token[i]) {
      case '<':
        escape = "\\u003c";
        break;
      case '>':
        escape = "\\u003e";
        break;
      case '&':
        escape = "\\u0026";
        break;
      case '\xE2':  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9
        if (token.substr(i, 3) == "\xE2\x80\xA8" || token.substr(i, 3) == "\xE2\x80\xA9") {
          escape = token[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          width = 3;
        }
        break;
      default:
        break;
    }
    if (escape != nullptr) {
      out_.append(token, plain, i - plain);
      out_.append(escape);
      i += width - 1;
      plain = i + 1;
    }
  }
  out_.append(token, plain, token.size() - plain);
}

}  // namespace

bool Valid(std::string_view text) {
  detail::NullSink sink;
  return ScanDocument(text, sink).has_value();
}

Result<void> Compact(std::string& out, std::string_view text, HTMLEscape escape,
                     InvalidUTF8 invalid) {
  size_t old_size = out.size();
  out.reserve(old_size + text.size());
  CompactSink sink(out, escape, invalid);
  auto end = ScanDocument(text, sink);
  if (!end) {
    out.resize(old_size);
    return Fail(end.error());
  }
  return {};
}

bool IndentsInParts(size_t size) { return detail::PartedIndent::Worth(size); }

Result<void> Indent(std::string& out, std::string_view text, std::string_view prefix,
                    std::string_view indent) {
  // Untouched reserved pages cost nothing.
  size_t old_size = out.size();
  out.reserve(old_size + IndentedSizeGuess(text.size()));
  // A large document is re-indented in parts at once as far as that works; the walk here
  // takes the rest.
  detail::WalkPoint at;
  if (detail::PartedIndent::Worth(text.size())) {
    detail::PartedIndent(prefix, indent).Run(text, text.size(), at, out);
  }
  detail::IndentSink sink(out, prefix, indent);
  sink.StartAt(at.inside.size());
  sink.Begin(text);
  auto end = ScanDocument(text, sink, at);
  sink.End();
  if (!end) {
    out.resize(old_size);
    return Fail(end.error());
  }
  out.append(text.substr(*end));
  return {};
}

}  // namespace corvane::json
