// Re-indentation of arriving text: a resumable scan that undoes the token cut by the end of the
// text received so far, then checks the white space after the value as it comes.
#include "json/indent_stream.h"

#include "json/indent_sink.h"
#include "json/scan.h"

namespace corvane::json {

using Scanner = detail::Scanner<detail::IndentSink, true>;

struct IndentStream::State {
  State(std::string& out, std::string_view prefix, std::string_view indent)
      : out(out), sink(out, prefix, indent), scanner(std::string_view(), sink) {}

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
  detail::IndentSink sink;
  Scanner scanner;
  bool done = false;     // the value is complete
  bool invalid = false;  // the text is not one valid value
  detail::Failure failure;
  size_t checked = 0;  // once done: the white space after the value is checked up to here
};

IndentStream::IndentStream(std::string& out, std::string_view prefix, std::string_view indent)
    : state_(std::make_unique<State>(out, prefix, indent)) {}

IndentStream::~IndentStream() = default;

void IndentStream::Feed(std::string_view text) {
  State& s = *state_;
  if (s.invalid) {
    return;
  }
  if (!s.done) {
    switch (s.scanner.Continue(text, false)) {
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
    if (s.scanner.Continue(text, true) == Scanner::Progress::kDone) {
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

}  // namespace corvane::json
