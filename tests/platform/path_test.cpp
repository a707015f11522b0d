// Lexical path cleaning and joining.
#include "platform/path.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

// Compares CleanPath and JoinPath with exact expected strings; the inputs are plain text and need
// not exist on disk.
TEST(CleanPathTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays: "../b". After a root it is dropped instead: "/.." gives "/".
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/b/../c", "a/c"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/../../b", "../b"},
      {"/..", "/"},
      {"/../a/..", "/"},
      {"/a/b/../../..", "/"},
      {"a/..", "."},
      {"...", "..."},
      {"a/...json", "a/...json"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "input " << c.in;
}

TEST(JoinPathTest, SkipsEmptyPartsAndCleans) {
  EXPECT_EQ(JoinPath({"/x/cfg/", "corvane"}), "/x/cfg/corvane");
  EXPECT_EQ(JoinPath({"", "a", "", "b"}), "a/b");
  EXPECT_EQ(JoinPath({"rel", ".config", "corvane"}), "rel/.config/corvane");
  EXPECT_EQ(JoinPath({"/h", "..json"}), "/h/..json");
  // With nothing to join the result stays empty, unlike CleanPath(""), which gives ".".
  EXPECT_EQ(JoinPath({"", ""}), "");
}

}  // namespace
}  // namespace corvane::platform
