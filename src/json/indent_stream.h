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
  /// Appends to `out`, which must outlive the stream and be left alone until Finish; lines
  /// after the first start with `prefix`, and each nesting level adds `indent`.
  IndentStream(std::string& out, std::string_view prefix, std::string_view indent);
  ~IndentStream();
  IndentStream(const IndentStream&) = delete;
  IndentStream& operator=(const IndentStream&) = delete;

  /// Re-indents what it can of `text`, all the text received so far; earlier bytes must be
  /// unchanged, but they may have moved. Does nothing once the text is known to be invalid.
  void Feed(std::string_view text);

  /// Finishes with `text`, the whole text: `out` then holds the re-indented text (the white
  /// space after the value copied unchanged). Fails when `text` is not exactly one valid value,
  /// leaving in `out` an unspecified part of what was appended.
  Result<void> Finish(std::string_view text);

  /// Whether the text received so far is already known not to be one valid value.
  bool invalid() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::json
