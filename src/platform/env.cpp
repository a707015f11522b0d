// Environment variables.
#include "platform/env.h"

#include <cstdlib>

namespace corvane::platform {

std::string Getenv(const char* name) {
  // Only the loading of libcurl changes the environment (client/curl_loader.cpp).
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace corvane::platform
