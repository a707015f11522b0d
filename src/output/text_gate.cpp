// The test of whether bytes are text, and the Writer that lets only text onto a terminal.
#include "output/text_gate.h"

#include "output/terminal_text.h"

namespace corvane::output {
namespace {

// The bytes that `text` ends with when they begin a UTF-8 character that a later piece may
// finish: a lead byte followed by fewer continuation bytes than it calls for. 0 otherwise.
size_t unfinishedTail(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xc0) == 0x80) {
      continue;  // a continuation byte: the lead comes before it
    }
    size_t needed = byte >= 0xc2 && byte <= 0xdf   ? 2
                    : byte >= 0xe0 && byte <= 0xef ? 3
                    : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                   : 0;
    return back < needed ? back : 0;
  }
  return 0;
}

bool isTextCharacter(const Character& c) {
  if (c.code < 0x20) {
    return c.code == '\t' || c.code == '\n' || c.code == '\r' || c.code == '\f';
  }
  // A byte at or above 0x80 alone is no UTF-8.
  return c.code != 0x7f && !IsC1Control(c.code) && !(c.size == 1 && c.code >= 0x80);
}

}  // namespace

bool TextCheck::Add(std::string_view piece) {
  if (!text_) {
    return false;
  }
  std::string joined;
  if (!pending_.empty()) {
    joined = std::move(pending_) + std::string(piece);
    pending_.clear();
    piece = joined;
  }
  const std::string_view whole = piece.substr(0, piece.size() - unfinishedTail(piece));
  for (size_t i = 0; i < whole.size();) {
    Character c = CharacterAt(whole, i);
    if (!isTextCharacter(c)) {
      text_ = false;
      return false;
    }
    i += c.size;
  }
  pending_.assign(piece.substr(whole.size()));
  return true;
}

Result<void> TextOnlyWriter::Write(std::string_view bytes) {
  if (!check_.Add(bytes)) {
    holding_ = false;
    held_.clear();
    return Fail(refusal_);
  }
  if (!holding_) {
    return out_.Write(bytes);
  }
  held_.append(bytes);
  return held_.size() >= kHeldTextBytes ? release() : Result<void>{};
}

Result<void> TextOnlyWriter::Finish() {
  if (!check_.Finish()) {
    return Fail(refusal_);
  }
  return release();
}

Result<void> TextOnlyWriter::release() {
  holding_ = false;
  std::string held = std::move(held_);
  held_.clear();
  return held.empty() ? Result<void>{} : out_.Write(held);
}

}  // namespace corvane::output
