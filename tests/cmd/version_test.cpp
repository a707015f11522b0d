// cliVersion: the release version wins; a development build shows its recorded revision.
#include "cmd/version.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/build_info.h"

namespace corvane::cmd {
namespace {

// Checks the choice cliVersion makes between a configured version and an optional recorded one.
// The record counts only when the configured version is exactly "dev", and is then passed over if
// it is absent, empty or "(devel)". The last test applies the same rule to the values of the
// running build.
TEST(CliVersionTest, ReleaseVersionNeverConsultsTheRecord) {
  EXPECT_EQ(cliVersion("0.0.1", std::nullopt), "0.0.1");
  EXPECT_EQ(cliVersion("0.0.1", "v9.9.9"), "0.0.1");
  EXPECT_EQ(cliVersion("0.0.1", "(devel)"), "0.0.1");
  // Only exactly "dev" marks a development build.
  EXPECT_EQ(cliVersion("Dev", "v1.2.3"), "Dev");
  EXPECT_EQ(cliVersion("dev ", "v1.2.3"), "dev ");
  // An empty configured version is returned as it is; it does not fall back to the record.
  EXPECT_EQ(cliVersion("", "v1.2.3"), "");
}

TEST(CliVersionTest, DevelopmentBuildShowsARealRecordedVersion) {
  EXPECT_EQ(cliVersion("dev", "v1.2.3"), "v1.2.3");
  // The record is shown verbatim, with no check that it looks like a version number.
  EXPECT_EQ(cliVersion("dev", "4121e80-dirty"), "4121e80-dirty");
}

TEST(CliVersionTest, DevelopmentBuildWithoutUsableRecordSaysDev) {
  EXPECT_EQ(cliVersion("dev", std::nullopt), "dev");
  EXPECT_EQ(cliVersion("dev", ""), "dev");
  EXPECT_EQ(cliVersion("dev", "(devel)"), "dev");
}

TEST(CliVersionTest, ThisBuildUsesItsConfiguredFacts) {
  std::string configured = build::kVersion;
  std::string recorded = build::kModuleVersion;
  // Works out the expectation from the build constants, so the test holds for release and
  // development builds alike.
  std::string expected = configured;
  if (configured == "dev" && !recorded.empty() && recorded != "(devel)") {
    expected = recorded;
  }
  EXPECT_EQ(cliVersion(), expected);
}

}  // namespace
}  // namespace corvane::cmd
