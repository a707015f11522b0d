// A fresh configuration environment for config tests: temporary XDG_CONFIG_HOME and HOME, and
// none of the CORVANE_* variables set.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvane::config {

class ConfigEnvTest : public ::testing::Test {
 protected:
  /// The configuration directory that Dir() yields here.
  std::string dir() const { return tmp_.Path("xdg/corvane"); }
  std::string file(const std::string& name) const { return dir() + "/" + name; }

  test::TempDir tmp_;
  test::ScopedEnv xdg_{"XDG_CONFIG_HOME", tmp_.Path("xdg")};
  test::ScopedEnv home_{"HOME", tmp_.Path("home")};
  test::ScopedEnv instance_{"CORVANE_INSTANCE", std::nullopt};
  test::ScopedEnv base_url_{"CORVANE_BASE_URL", std::nullopt};
  test::ScopedEnv api_key_{"CORVANE_API_KEY", std::nullopt};
};

}  // namespace corvane::config
