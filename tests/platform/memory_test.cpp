// AdviseHugePages is only a hint: the advised memory keeps its contents and stays usable.
#include "platform/memory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane::platform
