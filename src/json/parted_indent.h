// Re-indenting a large document in parts on several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/scan.h"

namespace corvane::json::detail {

/// Re-indents the text ahead of a walk in rounds: each round cuts the next megabytes into parts
/// at commas, re-indents the parts at once, and appends their output in order. A part cannot
/// walk what comes before it, so a first pass over every part's bytes at once finds what its
/// brackets do to the containers open around it, under both guesses of whether it starts in a
/// string; resolved from the round's start, part after part, these give the containers open at
/// each cut. Nothing in that pass is trusted: a part re-indents from its cut as the walk that
/// reached it would, and the round counts only if each part stopped exactly at the next one's
/// cut with exactly the containers open that the next one assumed, so that the parts' tokens
/// are the walk's. A round that does not count leaves its output out and ends the run; the walk
/// on one thread then goes on from where the round began, and meets whatever the round could not
/// take (a syntax error with its own message) as it would have without the rounds.
class PartedIndent {
 public:
  /// How rounds cut: into `width` parts at most, each of `least_part` bytes or more.
  struct Shape {
    size_t width;
    size_t least_part;
  };
  /// Tests and fuzz targets only: rounds are cut to `shape` in place of this machine's figures
  /// (and tried on one processor too), so that small documents take the same paths; nullopt
  /// gives the machine's back. For rounds that begin after the call.
  static void ShapeForTests(std::optional<Shape> shape);

  /// Lines after the first start with `prefix`, each level adds `indent`.
  PartedIndent(std::string_view prefix, std::string_view indent);
  ~PartedIndent();
  PartedIndent(const PartedIndent&) = delete;
  PartedIndent& operator=(const PartedIndent&) = delete;

  /// Whether rounds are worth trying on `size` bytes ahead of a walk on this machine. The
  /// helper threads are started by the first call on a size that could be.
  static bool Worth(size_t size);
  /// The text a round takes at its full width on this machine; 0 where rounds are not worth
  /// trying (one processor). Starts the helper threads.
  static size_t FullRound();

  /// Re-indents `text` from `at` on, in rounds, while a round fits before `end` (where the text
  /// known to be whole ends), appending to `out` exactly what the walk from `at` would, and
  /// moves `at` past the last round. Returns whether the rounds passed over white space between
  /// tokens. Text from the start of `text` up to `end` must stay readable.
  bool Run(std::string_view text, size_t end, WalkPoint& at, std::string& out);

  /// The rounds that counted so far.
  size_t rounds() const { return rounds_; }

 private:
  struct Part;
  static Shape CurrentShape();
  // One round from `at`: false, with nothing written, when it does not count.
  bool Round(std::string_view text, size_t end, WalkPoint& at, std::string& out, bool& spaced);
  // Cuts the text ahead of `at` into parts (bounds_) and summarises them at once; their count.
  size_t FirstPass(std::string_view text, size_t end, const WalkPoint& at);
  // Resolves the summaries from `at` on and finds a cut after each boundary (cuts_, `at` first);
  // false when there are none or the summaries do not fit together.
  bool FindCuts(std::string_view text, size_t end, const WalkPoint& at, size_t count, bool& spaced);

  size_t width_;
  size_t least_part_;
  size_t most_part_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::vector<size_t> bounds_;
  std::vector<WalkPoint> cuts_;
  size_t rounds_ = 0;
};

}  // namespace corvane::json::detail
