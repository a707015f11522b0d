// Opening libcurl with its TLS libraries first: the same library, and the environment left as
// it was.
#include "client/curl_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace corvane::client {
namespace {

constexpr const char* kVariable = "GNUTLS_NO_IMPLICIT_INIT";

std::optional<std::string> Variable() {
  const char* value = std::getenv(kVariable);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

TEST(OpenCurlTest, OpensLibcurlAndLeavesTheEnvironmentAsItWas) {
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(), std::optional<std::string>("0")}) {
    test::ScopedEnv env(kVariable, before);
    Result<platform::SharedLibrary> curl = OpenCurl("libcurl.so.4");
    ASSERT_TRUE(curl) << curl.error().message();
    EXPECT_NE(curl->Symbol("curl_easy_init"), nullptr);
    EXPECT_EQ(Variable(), before);

    Result<platform::SharedLibrary> missing = OpenCurl("libcurl-missing.so.9");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("load libcurl-missing.so.9: "), std::string::npos)
        << missing.error().message();
    EXPECT_EQ(Variable(), before);
  }
}

// A name that no longer matches the platform's library would silently cost the saving.
TEST(OpenCurlTest, TheLibrariesOpenedFirstExistHere) {
  for (const char* name : LibrariesOpenedFirst()) {
    Result<platform::SharedLibrary> library = platform::SharedLibrary::Open(name);
    EXPECT_TRUE(library) << library.error().message();
  }
#if !defined(__APPLE__)
  EXPECT_EQ(LibrariesOpenedFirst().size(), 2u);
#endif
}

}  // namespace
}  // namespace corvane::client
