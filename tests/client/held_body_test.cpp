// HeldBody: a body gathered in memory stops at its limit, and the limit follows the memory.
#include "client/held_body.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

namespace corvane::client {
namespace {

TEST(HeldBodyTest, GathersUpToTheLimitAndNoFurther) {
  std::string body;
  HeldBody held(body, 10);
  EXPECT_TRUE(held.Write("12345"));
  EXPECT_TRUE(held.Write("67890"));  // exactly the limit
  Result<void> past = held.Write("x");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(),
            "the reply is larger than 10 bytes, the most that is held in memory");
  EXPECT_EQ(body, "1234567890");
  EXPECT_FALSE(held.Write("y")) << "stays refused";
}

TEST(HeldBodyTest, TheLimitIsAGibibyteAtMost) {
  EXPECT_LE(platform::HeldReplyLimit(), uint64_t{1} << 30);
  EXPECT_GT(platform::HeldReplyLimit(), uint64_t{0});
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {{uint64_t{1} << 30, "1 GiB"},
                        {(uint64_t{3} << 29), "1.5 GiB"},
                        {uint64_t{512} << 20, "512 MiB"},
                        {1000, "1000 bytes"}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FormatSize(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace corvane::client
