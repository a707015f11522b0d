// SecureRandom fills exactly what it is asked to, in every block, in either of its forms
// (getrandom, or getentropy's 256 bytes a call).
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane::platform {
namespace {

TEST(SecureRandomTest, FillsEveryByteAskedForAndNoMore) {
  constexpr char kGuard = '\x5a';
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{4096}, size_t{70000}}) {
    SCOPED_TRACE(size);
    std::string buffer(size + 16, '\0');
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(size), buffer.end(), kGuard);
    ASSERT_TRUE(SecureRandom(buffer.data(), size));
    EXPECT_EQ(buffer.substr(size), std::string(16, kGuard));
    // Each 64-byte stretch left all zero would be a part never filled (chance 2^-512 each).
    for (size_t at = 0; at + 64 <= size; at += 64) {
      EXPECT_NE(buffer.substr(at, 64), std::string(64, '\0')) << "at " << at;
    }
  }
}

TEST(SecureRandomTest, TwoCallsDiffer) {
  std::string first(32, '\0'), second(32, '\0');
  ASSERT_TRUE(SecureRandom(first.data(), first.size()));
  ASSERT_TRUE(SecureRandom(second.data(), second.size()));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace corvane::platform
