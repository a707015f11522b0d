// ScopedEnv: sets or unsets one environment variable and restores it at the end of the scope.
#pragma once

#include <optional>
#include <string>

namespace corvane::test {

/// Sets `name` to `value` (unsets it for nullopt); the destructor puts back the old state.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace corvane::test
