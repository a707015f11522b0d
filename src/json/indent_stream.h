// IndentStream: re-indentation of JSON text that is still arriving.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane::json {

/// Re-indents JSON text while it arrives in pieces. The result is exactly what Indent gives for
/// the whole text, and all but the last piece's share of the work is done before Finish.
class IndentStream {
 public:
  /// Lines after the first start with `prefix`; each nesting level adds `indent`.
  IndentStream(std::string_view prefix, std::string_view indent);
  ~IndentStream();
  IndentStream(const IndentStream&) = delete;
  IndentStream& operator=(const IndentStream&) = delete;

  /// Makes room for the re-indented form of about `size` bytes of text (about twice as many).
  void Reserve(size_t size);

  /// Re-indents what it can of `text`, all the text received so far; earlier bytes must be
  /// unchanged, but they may have moved. Does nothing once the text is known to be invalid.
  void Feed(std::string_view text);

  /// Finishes with `text`, the whole text, and returns the re-indented text (the white space
  /// after the value copied unchanged). Fails when `text` is not exactly one valid value.
  Result<std::string> Finish(std::string_view text);

  /// Whether the text received so far is already known not to be one valid value.
  bool invalid() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvane::json
