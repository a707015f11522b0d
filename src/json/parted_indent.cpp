// The rounds of PartedIndent (see parted_indent.h): the first pass over every part at once, the
// cuts resolved from the round's start, the parts re-indented at once, and the check that they
// meet.
#include "json/parted_indent.h"

#include <algorithm>
#include <atomic>

#include "base/parallel.h"
#include "json/indent_sink.h"
#include "json/json.h"
#include "json/part_summary.h"

namespace corvane::json::detail {
namespace {

// How far past a part's boundary its cut, the first comma outside strings, is looked for; a part
// without one joins the part before it.
constexpr size_t kCutSearch = size_t{64} << 10;

// Walks `p` from `i`, inside a string or not and inside the containers `inside`, to the first
// comma outside strings before `limit`: there a round can cut, a value having just ended.
// Sets `spaced` when it passes white space outside strings.
bool FindCut(const char* p, size_t i, size_t limit, bool in_string, std::string inside,
             WalkPoint& cut, bool& spaced) {
  while (i < limit) {
    if (in_string) {
      i = SkipPlainStringBytes(p, i, limit);
      if (i == limit) {
        return false;
      }
      if (p[i] == '\\') {
        i += 2;
      } else if (p[i] == '"') {
        in_string = false;
        ++i;
      } else {
        return false;  // a control character: not JSON
      }
      continue;
    }
    switch (const char c = p[i]) {
      case '"':
        in_string = true;
        break;
      case '{':
      case '[':
        if (inside.size() == kMaxDepth) {
          return false;
        }
        inside.push_back(c);
        break;
      case '}':
      case ']':
        if (inside.empty() || inside.back() != (c == '}' ? '{' : '[')) {
          return false;
        }
        inside.pop_back();
        break;
      case ',':
        if (inside.empty()) {
          return false;
        }
        cut = {i, true, std::move(inside)};
        return true;
      default:
        spaced |= IsSpace(c);
        break;
    }
    ++i;
  }
  return false;
}

}  // namespace

struct PartedIndent::Part {
  Part(std::string_view prefix, std::string_view indent, size_t most)
      : sink(out, prefix, indent), scanner(std::string_view(), sink) {
    // Made here rather than on the helper, whose allocations would each start a heap of their
    // own.
    out.reserve(IndentedSizeGuess(most + kCutSearch));
  }

  // Re-indents from `from` up to `to` in `text`: `ok` when it stopped exactly there.
  void Indent(std::string_view text, const WalkPoint& from, const WalkPoint& to) {
    out.clear();
    sink.StartAt(from.inside.size());
    sink.Begin(text);
    scanner.SetText(text);
    size_t pos = from.pos;
    const bool walked = scanner.ScanOn(pos, from.inside, from.after, to.pos);
    sink.End();
    ok = walked && scanner.stopped() && pos == to.pos && scanner.stopped_inside() == to.inside;
  }

  PartSummary summary;
  std::string out;
  IndentSink sink;
  // Here rather than on the helper's stack, which is small.
  Scanner<IndentSink> scanner;
  bool ok = false;
};

namespace {

// A part of this much takes a tenth of a millisecond or so: enough to pay for waking a helper.
constexpr size_t kLeastPart = size_t{128} << 10;

std::atomic<bool> g_test_shape_set{false};
PartedIndent::Shape g_test_shape{};

}  // namespace

void PartedIndent::ShapeForTests(std::optional<Shape> shape) {
  if (shape) {
    g_test_shape = {std::max<size_t>(shape->width, 1), std::max<size_t>(shape->least_part, 1)};
  }
  g_test_shape_set = shape.has_value();
}

PartedIndent::Shape PartedIndent::CurrentShape() {
  return g_test_shape_set ? g_test_shape : Shape{ParallelWidth(), kLeastPart};
}

bool PartedIndent::Worth(size_t size) {
  // Checked before the shape is asked for: asking starts the helper threads.
  if (!g_test_shape_set && size < 2 * kLeastPart) {
    return false;
  }
  const Shape shape = CurrentShape();
  return shape.width > 1 && size >= 2 * shape.least_part;
}

size_t PartedIndent::FullRound() {
  const Shape shape = CurrentShape();
  return shape.width > 1 ? shape.width * shape.least_part : 0;
}

PartedIndent::PartedIndent(std::string_view prefix, std::string_view indent)
    : width_(CurrentShape().width),
      least_part_(CurrentShape().least_part),
      // A long stretch takes several rounds rather than longer parts: the parts' buffers stay
      // small enough to be used over and over while they are in the cache.
      most_part_(4 * least_part_) {
  for (size_t k = 0; k < width_; ++k) {
    parts_.push_back(std::make_unique<Part>(prefix, indent, most_part_));
  }
}

PartedIndent::~PartedIndent() = default;

bool PartedIndent::Run(std::string_view text, size_t end, WalkPoint& at, std::string& out) {
  bool spaced = false;
  while (Round(text, end, at, out, spaced)) {
    ++rounds_;
  }
  return spaced;
}

bool PartedIndent::Round(std::string_view text, size_t end, WalkPoint& at, std::string& out,
                         bool& spaced) {
  const size_t count = FirstPass(text, end, at);
  bool round_spaced = false;
  if (count < 2 || !FindCuts(text, end, at, count, round_spaced)) {
    return false;
  }
  const size_t parts = cuts_.size() - 1;
  RunParallel(parts, [&](size_t j) { parts_[j]->Indent(text, cuts_[j], cuts_[j + 1]); });
  for (size_t j = 0; j < parts; ++j) {
    if (!parts_[j]->ok) {
      return false;
    }
  }
  for (size_t j = 0; j < parts; ++j) {
    out.append(parts_[j]->out);
  }
  spaced |= round_spaced;
  at = std::move(cuts_.back());
  return true;
}

size_t PartedIndent::FirstPass(std::string_view text, size_t end, const WalkPoint& at) {
  const char* p = text.data();
  const size_t ahead = end > at.pos ? end - at.pos : 0;
  const size_t count = std::min(width_, ahead / least_part_);
  if (count < 2) {
    return count;
  }
  const size_t part = std::min(most_part_, ahead / count);
  // Each boundary is moved past a backslash, so that no part starts with an escaped byte.
  bounds_.assign(count + 1, at.pos);
  for (size_t k = 1; k <= count; ++k) {
    size_t b = std::max(at.pos + k * part, bounds_[k - 1]);
    while (b < end && p[b - 1] == '\\') {
      ++b;
    }
    bounds_[k] = b;
  }
  RunParallel(count,
              [&](size_t k) { Summarise(p, bounds_[k], bounds_[k + 1], parts_[k]->summary); });
  return count;
}

bool PartedIndent::FindCuts(std::string_view text, size_t end, const WalkPoint& at, size_t count,
                            bool& spaced) {
  const char* p = text.data();
  cuts_.assign(1, at);
  std::string inside = at.inside;
  bool in_string = false;  // at the round's start, a token boundary
  for (size_t k = 0; k < count; ++k) {
    const PartSummary& summary = parts_[k]->summary;
    const NestingChange& change = summary.change[in_string ? 1 : 0];
    if (change.broken || change.closes.size() > inside.size() ||
        !std::equal(change.closes.begin(), change.closes.end(), inside.rbegin())) {
      return false;  // not JSON: the walk finds where
    }
    inside.resize(inside.size() - change.closes.size());
    inside += change.opens;
    if (inside.size() > kMaxDepth) {
      return false;
    }
    spaced |= change.spaced;
    in_string ^= summary.odd_quotes;
    const size_t from = bounds_[k + 1];
    const size_t limit = std::min(k + 1 < count ? bounds_[k + 2] : end, from + kCutSearch);
    if (WalkPoint cut; FindCut(p, from, limit, in_string, inside, cut, spaced)) {
      cuts_.push_back(std::move(cut));
    }
  }
  return cuts_.size() > 1;
}

}  // namespace corvane::json::detail
