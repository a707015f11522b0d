// The sink that re-indents: shared by Indent and IndentStream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane::json::detail {

/// Writes tokens one per line: members and elements on lines of their own, indented by level.
/// Between Begin and End it writes into room it has made at the end of the output string (the
/// string's size then runs ahead of the text written); End gives the string its true size.
class IndentSink {
 public:
  IndentSink(std::string& out, std::string_view prefix, std::string_view indent)
      : out_(out), indent_(indent), prefix_size_(prefix.size()) {
    line_.append(",\n");
    line_.append(prefix);
    GrowLine(kCopyBlock + 1);
    SetDepth(0);
  }

  /// Starts writing after what `out` holds, with tokens taken from `text`; the sink may read
  /// past a token's end, but never past the end of `text`.
  void Begin(std::string_view text) {
    text_end_ = text.data() + text.size();
    at_ = out_.data() + out_.size();
    room_end_ = at_;
  }
  /// Ends writing: `out` holds exactly the text written.
  void End() { out_.resize(Written()); }

  /// Continues at `depth`: the tokens before were written elsewhere.
  void StartAt(size_t depth) { SetDepth(depth); }

  void Open(char c) {
    Put(c);
    SetDepth(depth_ + 1);
    NewLine(0);
  }
  void Close(char c) {
    SetDepth(depth_ - 1);
    NewLine(0);
    Put(c);
  }
  /// Open('{') then the first key and its colon, as one write.
  void OpenWithKey(std::string_view key) {
    Put('{');
    SetDepth(depth_ + 1);
    LineWithKey(0, key);
  }
  /// Comma() then a key and its colon, as one write: most members start so.
  void CommaWithKey(std::string_view key) { LineWithKey(1, key); }
  void Empty(char open) { Copy(open == '{' ? "{}" : "[]", 2, nullptr); }
  void Comma() { NewLine(1); }
  void Colon() { Copy(": ", 2, nullptr); }
  void Scalar(std::string_view token) { Copy(token.data(), token.size(), text_end_); }
  void String(std::string_view token) { Copy(token.data(), token.size(), text_end_); }
  /// Remembers the output so far, for Rewind.
  void Mark() {
    mark_size_ = Written();
    mark_depth_ = depth_;
  }
  /// Drops the output written since the last Mark.
  void Rewind() {
    at_ = out_.data() + mark_size_;
    SetDepth(mark_depth_);
  }

 private:
  // Short runs are copied as one block of this many bytes (the bytes past the run are written
  // over later): a fixed-size copy is a pair of vector moves, where a call to memcpy costs as
  // much as the rest of a short token's work.
  static constexpr size_t kCopyBlock = 32;
  // The room made at a time: small enough that the zeros std::string writes into it are still
  // in the cache when the tokens overwrite them.
  static constexpr size_t kRoomStep = size_t{16} << 10;

  size_t Written() const { return static_cast<size_t>(at_ - out_.data()); }

  // Makes room for `n` bytes and a block after them.
  char* Room(size_t n) {
    if (static_cast<size_t>(room_end_ - at_) < n + kCopyBlock) {
      size_t written = Written();
      out_.resize(written + std::max(n + kCopyBlock, kRoomStep));
      at_ = out_.data() + written;
      room_end_ = out_.data() + out_.size();
    }
    return at_;
  }

  void Put(char c) {
    *Room(1) = c;
    ++at_;
  }

  // Copies `n` bytes from `from`, whose readable bytes end at `end` (nullptr: `from` is a
  // literal of `n` bytes).
  void Copy(const char* from, size_t n, const char* end) {
    char* to = Room(n);
    if (n <= kCopyBlock && end != nullptr && static_cast<size_t>(end - from) >= kCopyBlock) {
      std::memcpy(to, from, kCopyBlock);
    } else {
      std::memcpy(to, from, n);
    }
    at_ = to + n;
  }

  // Starts a new line at the current depth, after a comma when `comma` is 1; `line_` holds a
  // comma, a newline, the prefix and at least as many indents as the line needs. One copy for
  // the comma and the line: a comma comes with nearly every token.
  void NewLine(size_t comma) {
    const char* from = line_.data() + 1 - comma;
    Copy(from, line_size_ + comma, line_.data() + line_.size());
  }

  void LineWithKey(size_t comma, std::string_view key) {
    const size_t line = line_size_ + comma;
    char* to = Room(line + key.size() + 2);
    if (line <= kCopyBlock && key.size() <= kCopyBlock &&
        static_cast<size_t>(text_end_ - key.data()) >= kCopyBlock) {
      std::memcpy(to, line_.data() + 1 - comma, kCopyBlock);
      std::memcpy(to + line, key.data(), kCopyBlock);
    } else {
      std::memcpy(to, line_.data() + 1 - comma, line);
      std::memcpy(to + line, key.data(), key.size());
    }
    to += line + key.size();
    std::memcpy(to, ": ", 2);  // NOLINT(bugprone-not-null-terminated-result): JSON, not a C string
    at_ = to + 2;
  }

  void SetDepth(size_t depth) {
    depth_ = depth;
    line_size_ = 1 + prefix_size_ + depth * indent_.size();
    GrowLine(line_size_ + 1 + kCopyBlock);
  }

  void GrowLine(size_t size) {
    while (line_.size() < size) {
      // An empty indent adds nothing: pad with spaces, which no line ever writes.
      line_.append(indent_.empty() ? std::string_view(" ") : indent_);
    }
  }

  std::string& out_;
  std::string_view indent_;
  size_t prefix_size_;
  size_t depth_ = 0;
  size_t line_size_ = 0;  // the newline, prefix and indents of a line at depth_
  std::string line_;
  const char* text_end_ = nullptr;
  char* at_ = nullptr;
  char* room_end_ = nullptr;
  size_t mark_size_ = 0;
  size_t mark_depth_ = 0;
};

}  // namespace corvane::json::detail
