// Resolution of instance name, base URL and API key for commands that talk to the service.
#include "config/resolve.h"

#include "base/duration.h"
#include "base/quote.h"
#include "config/origin.h"
#include "config/store.h"
#include "platform/env.h"

namespace corvane::config {

std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    if (!value.empty()) {
      return std::string(value);
    }
  }
  return "";
}

namespace {

// A key read from an instance file was handed over for that instance's origin only: a base URL
// from a flag or the environment (a project's .envrc, a CI file) must not carry it elsewhere.
Result<void> checkKeyScope(const Resolved& resolved, const Instance& saved) {
  std::string target = Origin(resolved.base_url);
  if (!saved.BaseURL.empty() && Origin(saved.BaseURL) == target) {
    return {};
  }
  std::string scope = saved.BaseURL.empty() ? "has no base URL" : "is for " + Origin(saved.BaseURL);
  return Fail("the key saved for instance " + Quote(resolved.instance) + " " + scope +
              "; set CORVANE_API_KEY to send a key to " + target);
}

}  // namespace

Result<std::chrono::milliseconds> RequestLimit() {
  std::string value = platform::Getenv(kTimeoutEnv);
  if (value.empty()) {
    return kDefaultRequestLimit;
  }
  Result<std::chrono::milliseconds> limit = ParseDuration(value);
  if (!limit) {
    return Fail(std::string("invalid ") + kTimeoutEnv + " " + Quote(value) + ": " +
                limit.error().message());
  }
  return *limit;
}

Result<std::optional<int>> RetryCount() {
  std::string value = platform::Getenv(kRetriesEnv);
  if (value.empty()) {
    return std::optional<int>();
  }
  int count = -1;
  if (value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos) {
    count = std::stoi(value);
  }
  if (count < 0 || count > kMostRetries) {
    return Fail(std::string("invalid ") + kRetriesEnv + " " + Quote(value) +
                ": want a count from 0 to " + std::to_string(kMostRetries));
  }
  return std::optional<int>(count);
}

Result<Resolved> Resolve(std::string_view instance_flag, std::string_view base_url_flag) {
  Result<std::chrono::milliseconds> limit = RequestLimit();
  if (!limit) {
    return Fail(limit.error());
  }
  Result<std::optional<int>> retries = RetryCount();
  if (!retries) {
    return Fail(retries.error());
  }
  Resolved resolved;
  resolved.limit = *limit;
  resolved.retries = *retries;
  resolved.instance =
      firstNonEmpty({instance_flag, platform::Getenv("CORVANE_INSTANCE"), CurrentInstance()});

  // A missing or unreadable instance file just supplies nothing; the errors below say what
  // is missing and how to supply it.
  Instance saved;
  if (!resolved.instance.empty()) {
    saved = LoadInstance(resolved.instance).instance;
  }

  resolved.base_url =
      firstNonEmpty({base_url_flag, platform::Getenv("CORVANE_BASE_URL"), saved.BaseURL});
  std::string env_key = platform::Getenv("CORVANE_API_KEY");
  resolved.api_key = firstNonEmpty({env_key, saved.APIKey});

  if (resolved.base_url.empty()) {
    return Fail("no base URL: run `corvane auth login` or set CORVANE_BASE_URL");
  }
  if (resolved.api_key.empty()) {
    return Fail("no API key: run `corvane auth login` or set CORVANE_API_KEY");
  }
  if (env_key.empty()) {
    if (auto scoped = checkKeyScope(resolved, saved); !scoped) {
      return Fail(scoped.error());
    }
  }
  return resolved;
}

}  // namespace corvane::config
