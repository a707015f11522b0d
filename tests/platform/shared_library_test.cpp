// Shared libraries opened at run time: symbols found and missing, and a library that is absent.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(SharedLibraryTest, FindsDefinedSymbolsOnly) {
  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().message();
  auto* string_length = reinterpret_cast<size_t (*)(const char*)>(libc->Symbol("strlen"));
  ASSERT_NE(string_length, nullptr);
  EXPECT_EQ(string_length("four"), 4u);
  EXPECT_EQ(libc->Symbol("corvane_no_such_symbol"), nullptr);
}

TEST(SharedLibraryTest, AnAbsentLibraryFailsWithTheLoadersReason) {
  auto missing = SharedLibrary::Open("libcorvane-absent.so.1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("load libcorvane-absent.so.1: ", 0), 0u)
      << missing.error().message();
  EXPECT_NE(missing.error().message().find("No such file"), std::string::npos)
      << missing.error().message();
}

}  // namespace
}  // namespace corvane::platform
