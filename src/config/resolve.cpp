// Resolution of instance name, base URL and API key for commands that talk to the service.
#include "config/resolve.h"

#include "config/store.h"
#include "platform/env.h"

namespace corvane::config {

std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    if (!value.empty()) return std::string(value);
  }
  return "";
}

Result<Resolved> Resolve(std::string_view instance_flag, std::string_view base_url_flag) {
  Resolved resolved;
  resolved.instance =
      firstNonEmpty({instance_flag, platform::Getenv("CORVANE_INSTANCE"), CurrentInstance()});

  // A missing or unreadable instance file just supplies nothing; the errors below say what
  // is missing and how to supply it.
  Instance saved;
  if (!resolved.instance.empty()) saved = LoadInstance(resolved.instance).instance;

  resolved.base_url =
      firstNonEmpty({base_url_flag, platform::Getenv("CORVANE_BASE_URL"), saved.BaseURL});
  resolved.api_key = firstNonEmpty({platform::Getenv("CORVANE_API_KEY"), saved.APIKey});

  if (resolved.base_url.empty()) {
    return Fail("no base URL: run `corvane auth login` or set CORVANE_BASE_URL");
  }
  if (resolved.api_key.empty()) {
    return Fail("no API key: run `corvane auth login` or set CORVANE_API_KEY");
  }
  return resolved;
}

}  // namespace corvane::config
