// Environment variables.
#include "platform/env.h"

#include <cstdlib>

namespace corvane::platform {

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): only the loading of libcurl changes it
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace corvane::platform
