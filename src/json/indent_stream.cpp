// Re-indentation of arriving text: a resumable scan that undoes the token cut by the end of the
// text received so far, then checks the white space after the value as it comes.
#include "json/indent_stream.h"

#include <algorithm>
#include <cstring>

#include "json/indent_sink.h"
#include "json/parted_indent.h"
#include "json/scan.h"

namespace corvane::json {

using Scanner = detail::Scanner<detail::IndentSink, true>;

struct IndentStream::State {
  State(std::string& out, std::string_view prefix, std::string_view indent)
      : out(out),
        prefix(prefix),
        indent(indent),
        sink(out, prefix, indent),
        scanner(std::string_view(), sink) {}

  // Walks on over `text`, the sink writing into `out` only meanwhile; a long stretch of text
  // ahead is re-indented in parts at once first, as far as that works.
  Scanner::Progress Continue(std::string_view text, bool final) {
    const size_t from = scanner.needed_from();
    const size_t ahead = text.size() - from;
    if (detail::PartedIndent::Worth(ahead) && ahead >= PartedStep()) {
      if (!parted) {
        parted = std::make_unique<detail::PartedIndent>(prefix, indent);
      }
      detail::WalkPoint at{from, scanner.resumes_after(), std::string(scanner.resumes_inside())};
      const bool spaced = parted->Run(text, text.size(), at, out);
      if (at.pos != from) {
        scanner.ResumeAt(at.pos, at.inside, spaced);
        sink.StartAt(at.inside.size());
      }
    }
    sink.Begin(text);
    Scanner::Progress progress = scanner.Continue(text, final);
    sink.End();
    return progress;
  }

  // Moves past the white space after the value; a byte of anything else makes the text invalid.
  void CheckTail(std::string_view text) {
    checked = detail::SkipSpace(text.data(), checked, text.size());
    if (checked != text.size()) {
      Invalid({detail::Failure::Kind::kChar, checked, "after top-level value", 0});
    }
  }

  void Invalid(const detail::Failure& why) {
    invalid = true;
    failure = why;
  }

  std::string& out;
  std::string prefix;
  std::string indent;
  detail::IndentSink sink;
  std::unique_ptr<detail::PartedIndent> parted;  // made for the first long stretch
  Scanner scanner;
  bool done = false;     // the value is complete
  bool invalid = false;  // the text is not one valid value
  detail::Failure failure;
  size_t checked = 0;  // once done: the white space after the value is checked up to here
};

IndentStream::IndentStream(std::string& out, std::string_view prefix, std::string_view indent)
    : state_(std::make_unique<State>(out, prefix, indent)) {}

IndentStream::~IndentStream() = default;

size_t IndentStream::PartedStep() { return detail::PartedIndent::FullRound(); }

void IndentStream::Feed(std::string_view text) {
  State& s = *state_;
  if (s.invalid) {
    return;
  }
  if (!s.done) {
    switch (s.Continue(text, false)) {
      case Scanner::Progress::kMore:
        return;
      case Scanner::Progress::kFailed:
        s.Invalid(s.scanner.failure());
        return;
      case Scanner::Progress::kDone:
        s.done = true;
        s.checked = s.scanner.end();
        break;
    }
  }
  s.CheckTail(text);
}

Result<void> IndentStream::Finish(std::string_view text) {
  State& s = *state_;
  if (!s.invalid && !s.done) {
    if (s.Continue(text, true) == Scanner::Progress::kDone) {
      s.done = true;
      s.checked = s.scanner.end();
    } else {
      s.Invalid(s.scanner.failure());
    }
  }
  if (!s.invalid) {
    s.CheckTail(text);
  }
  if (s.invalid) {
    return Fail(detail::Describe(s.failure, text));
  }
  s.out.append(text.substr(s.scanner.end()));
  return {};
}

bool IndentStream::invalid() const { return state_->invalid; }

size_t IndentStream::needed_from() const { return state_->scanner.needed_from(); }

void IndentStream::Drop(size_t n) {
  State& s = *state_;
  s.scanner.Drop(n);
  if (s.done) {
    s.checked -= n;
  }
  if (s.invalid) {
    s.failure.offset -= n;  // at or after where the scan resumes
  }
}

bool IndentStream::spaced() const { return state_->scanner.spaced(); }

size_t Unindent(char* out, std::string_view indented) {
  const char* p = indented.data();
  const size_t n = indented.size();
  size_t written = 0;
  size_t i = 0;
  while (i < n) {
    if (detail::IsSpace(p[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    if (p[i] == '"') {
      // The strings are whole and valid: the first unescaped quotation mark closes one.
      ++i;
      for (;;) {
        i = detail::SkipPlainStringBytes(p, i, n);
        if (i >= n || p[i] == '"') {
          break;
        }
        i += p[i] == '\\' ? 2 : 1;
      }
      i = std::min(i + 1, n);
    } else {
      while (i < n && !detail::IsSpace(p[i]) && p[i] != '"') {
        ++i;
      }
    }
    std::memcpy(out + written, p + start, i - start);
    written += i - start;
  }
  return written;
}

}  // namespace corvane::json
