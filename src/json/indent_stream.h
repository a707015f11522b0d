// IndentStream: re-indentation of JSON text that is still arriving.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::json {

/// Re-indents JSON text while it arrives in pieces. The result is exactly what Indent appends
/// for the whole text, and all but the last piece's share of the work is done before Finish.
class IndentStream {
 public:
  /// Appends to `out`, which must outlive the stream and be left alone until Finish, except that
  /// it may be emptied between calls (its bytes written on: later output is appended to what is
  /// left); lines after the first start with `prefix`, and each nesting level adds `indent`.
  IndentStream(std::string& out, std::string_view prefix, std::string_view indent);
  ~IndentStream();
  IndentStream(const IndentStream&) = delete;
  IndentStream& operator=(const IndentStream&) = delete;

  /// The step worth feeding at once on this machine when the walk has fallen behind: with
  /// several processors, a stretch of text ahead this long is re-indented in parts on several
  /// threads at once (started by the first call). 0 with one processor.
  static size_t PartedStep();

  /// Re-indents what it can of `text`, all the text received so far; earlier bytes must be
  /// unchanged, but they may have moved. Does nothing once the text is known to be invalid.
  void Feed(std::string_view text);

  /// Finishes with `text`, the whole text: `out` then holds the re-indented text (the white
  /// space after the value copied unchanged). Fails when `text` is not exactly one valid value,
  /// leaving in `out` an unspecified part of what was appended.
  Result<void> Finish(std::string_view text);

  /// Whether the text received so far is already known not to be one valid value.
  bool invalid() const;

  /// The offset from which Feed and Finish still need the text: the bytes before it are
  /// re-indented into `out` for good (the white space after the value is kept for Finish).
  size_t needed_from() const;
  /// Forgets the first `n` bytes of the text, `n` at most needed_from(): later calls pass the
  /// text without them. This lets a long text pass through a buffer much smaller than itself.
  void Drop(size_t n);
  /// Whether white space between tokens was met. Until then, the text up to needed_from() is
  /// exactly Unindent of what was appended to `out`.
  bool spaced() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Writes to `out` `indented`, a run of whole tokens re-indented by IndentStream (with a prefix
/// and an indent of white space only) from text without white space between them, as that text
/// was: the white space outside strings removed. Returns the length written, at most
/// indented.size().
size_t Unindent(char* out, std::string_view indented);

}  // namespace corvane::json
