// ScopedEnv: environment changes that undo themselves.
#include "support/scoped_env.h"

#include <cstdlib>

namespace corvane::test {

namespace {

// Named apart from std::apply, which argument-dependent lookup would otherwise find for std types.
void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  setOrUnset(name_, value);
}

ScopedEnv::~ScopedEnv() { setOrUnset(name_, saved_); }

}  // namespace corvane::test
