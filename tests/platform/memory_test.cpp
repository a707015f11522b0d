// AdviseHugePages is only a hint: the advised memory keeps its contents and stays usable.
// HugePageString puts large buffers on huge-page boundaries, where the advice covers them whole.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvane::platform {
namespace {

TEST(AdviseHugePagesTest, KeepsContentsOfAnyRange) {
  std::string buffer(9u << 20, '\0');
  for (size_t i = 0; i < buffer.size(); i += 4093) buffer[i] = static_cast<char>(i % 251 + 1);
  const std::string before = buffer;
  AdviseHugePages(buffer.data(), buffer.size());
  AdviseHugePages(buffer.data() + 1, 100);  // smaller than one huge page: nothing to advise
  AdviseHugePages(buffer.data(), 0);
  EXPECT_TRUE(buffer == before);
  buffer.back() = 'x';
  buffer.append(1u << 20, 'y');
  EXPECT_EQ(buffer[before.size() - 1], 'x');
  EXPECT_EQ(buffer.back(), 'y');
}

TEST(HugePageStringTest, LargeBuffersStartOnAHugePageAndGrowLikeStrings) {
  for (size_t size : {size_t{10}, size_t{1} << 20, kHugePage, 5 * kHugePage + 1}) {
    HugePageString buffer;
    ASSERT_TRUE(ReserveLarge(buffer, size));
    EXPECT_GE(buffer.capacity(), size);
    if (size >= kHugePage) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % kHugePage, 0u) << size;
    }
    buffer.assign(size, 'a');
    buffer.append(3 * kHugePage, 'b');  // moves to a larger block, contents kept
    EXPECT_EQ(buffer.size(), size + 3 * kHugePage);
    EXPECT_EQ(buffer[size - 1], 'a');
    EXPECT_EQ(buffer[size], 'b');
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % kHugePage, 0u) << size;
  }
  HugePageString impossible;
  EXPECT_FALSE(ReserveLarge(impossible, impossible.max_size() + 1));
  EXPECT_TRUE(impossible.empty());
}

}  // namespace
}  // namespace corvane::platform
