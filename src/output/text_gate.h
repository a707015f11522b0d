// Letting only text through to a terminal: the test of whether bytes are text, and a Writer that
// refuses bytes that are not before they reach the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/writer.h"

namespace corvane::output {

/// Whether bytes, fed piece by piece, are text that a terminal shows as it is: UTF-8 with no
/// control character but tab, line feed, carriage return and form feed (no ESC, no C1, no NUL,
/// no DEL). A character may be split between pieces.
class TextCheck {
 public:
  /// Adds the next piece; false once anything added so far is not text.
  bool Add(std::string_view piece);
  /// Whether everything added was text and no character was left unfinished.
  bool Finish() const { return text_ && pending_.empty(); }

 private:
  bool text_ = true;
  std::string pending_;  // the start of a character that the next piece ends
};

/// How much TextOnlyWriter holds back before it writes: a file up to this size is known to be
/// text before anything of it is written.
inline constexpr size_t kHeldTextBytes = 1 << 20;

/// A Writer onto a terminal that lets only text through (TextCheck). It holds the first
/// kHeldTextBytes back and writes them once they prove text, or at Finish; after that each
/// write is checked before it goes on. A write that is not text fails with `refusal` and
/// nothing of it, nor what is held, is written.
class TextOnlyWriter final : public Writer {
 public:
  TextOnlyWriter(Writer& out, std::string refusal) : out_(out), refusal_(std::move(refusal)) {}
  /// Fails with `refusal` when the bytes so far are not text, or with `out`'s error.
  Result<void> Write(std::string_view bytes) override;
  /// Writes what is held. Fails with `refusal` when the bytes end inside a character, or with
  /// `out`'s error.
  Result<void> Finish();

 private:
  Result<void> release();

  Writer& out_;
  std::string refusal_;
  TextCheck check_;
  bool holding_ = true;
  std::string held_;
};

}  // namespace corvane::output
