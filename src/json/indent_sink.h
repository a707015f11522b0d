// The sink that re-indents: shared by Indent and IndentStream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::json::detail {

/// Writes tokens one per line: members and elements on lines of their own, indented by level.
class IndentSink {
 public:
  IndentSink(std::string& out, std::string_view prefix, std::string_view indent)
      : out_(out), indent_(indent), prefix_size_(prefix.size()) {
    line_.reserve(2 + prefix.size() + 32 * indent.size());
    line_.append(",\n");
    line_.append(prefix);
  }

  void Open(char c) {
    out_.push_back(c);
    ++depth_;
    NewLine();
  }
  void Close(char c) {
    --depth_;
    NewLine();
    out_.push_back(c);
  }
  void Empty(char open) { out_.append(open == '{' ? "{}" : "[]"); }
  void Comma() { NewLine(1); }
  void Colon() { out_.append(": "); }
  void Scalar(std::string_view token) { out_.append(token); }
  void String(std::string_view token) { out_.append(token); }
  /// Remembers the output so far, for Rewind.
  void Mark() {
    mark_size_ = out_.size();
    mark_depth_ = depth_;
  }
  /// Drops the output written since the last Mark.
  void Rewind() {
    out_.resize(mark_size_);
    depth_ = mark_depth_;
  }

 private:
  // Starts a new line at the current depth, after a comma when `comma` is 1; `line_` holds a
  // comma, a newline, the prefix and as many indents as the deepest level so far. One append
  // for the comma and the line: a comma comes with nearly every token.
  void NewLine(size_t comma = 0) {
    size_t size = 2 + prefix_size_ + depth_ * indent_.size();
    while (line_.size() < size) {
      line_.append(indent_);
    }
    out_.append(line_.data() + 1 - comma, size - 1 + comma);
  }

  std::string& out_;
  std::string_view indent_;
  size_t prefix_size_;
  size_t depth_ = 0;
  std::string line_;
  size_t mark_size_ = 0;
  size_t mark_depth_ = 0;
};

}  // namespace corvane::json::detail
