// Environment variables.
#pragma once

#include <string>

namespace corvane::platform {

/// The value of environment variable `name`; empty text when it is unset.
std::string Getenv(const char* name);

}  // namespace corvane::platform
