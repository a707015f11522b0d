// HeldBody: a reply (or a document made of replies) gathered whole in memory, up to the limit of
// what is held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/writer.h"
#include "platform/memory.h"

namespace corvane::client {

/// A Writer that appends to a string until it would pass `limit` bytes, and then fails with
/// "the reply is larger than <limit>, the most that is held in memory" (keeping what it has).
/// The bytes counted are those written: a compressed reply's, once inflated.
class HeldBody final : public Writer {
 public:
  explicit HeldBody(std::string& out, uint64_t limit = platform::HeldReplyLimit())
      : out_(out), limit_(limit) {}

  Result<void> Write(std::string_view bytes) override {
    if (bytes.size() > limit_ - std::min<uint64_t>(limit_, out_.size())) {
      return Fail("the reply is larger than " + platform::FormatSize(limit_) +
                  ", the most that is held in memory");
    }
    out_.append(bytes);
    return {};
  }

  uint64_t limit() const { return limit_; }

 private:
  std::string& out_;
  uint64_t limit_;
};

}  // namespace corvane::client
