// Trust set-up of one exchange.
#include "client/trust_setup.h"

#include <unistd.h>

#include <string>

#include "platform/env.h"

namespace corvane::client {
namespace {

CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  t.api->lookup->Install(ssl_ctx, *t.verification);
  return CURLE_OK;
}

// The certificate locations libcurl was built with.
TrustPaths BuiltInTrust(const Curl& api, CURL* curl) {
  TrustPaths paths;
  char* value = nullptr;
  if (api.easy_getinfo(curl, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr) {
    paths.bundle = value;
  }
  value = nullptr;
  if (api.easy_getinfo(curl, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr) {
    paths.directory = value;
  }
  return paths;
}

}  // namespace

// Trusted are the platform's bundle and directory, each replaced by SSL_CERT_FILE and
// SSL_CERT_DIR when set. With neither variable set, the directory alone is consulted first when
// it holds hash links and the bundle is readable: parsing the whole bundle costs more than the
// rest of a request, and the lookup verification falls back to it (see Exchanger::Perform).
void SetTrust(Options& o, const ExchangeRequest& request, Transfer& t) {
  const std::string file = platform::Getenv("SSL_CERT_FILE");
  const std::string dir = platform::Getenv("SSL_CERT_DIR");
  const TrustPaths built_in = BuiltInTrust(*t.api, t.curl);
  const TrustPaths platform = PlatformTrust(built_in);
  if (t.verification != nullptr) {
    if (file.empty() && dir.empty() && request.proxy.empty() && t.api->lookup &&
        !platform.bundle.empty() && !platform.directory.empty() &&
        access(platform.bundle.c_str(), R_OK) == 0 && HasHashLinks(platform.directory)) {
      t.verification->bundle = platform.bundle;
      o.Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      o.Set(CURLOPT_CAPATH, platform.directory.c_str());
      o.Set(CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
      o.Set(CURLOPT_SSL_CTX_DATA, &t);
      // A resumed TLS session skips verification: the share would then let a session stand in
      // for the lookup's decision, or this one's for the bundle's. Connections verified by
      // lookup are still reused, and only by exchanges that verify by lookup (their CA
      // locations differ from the bundle's).
      o.Set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
      return;
    }
    t.verification = nullptr;
  }
  auto location = [](const std::string& variable, const std::string& own,
                     const std::string& builtin) -> const char* {
    return !variable.empty() ? variable.c_str() : own != builtin ? own.c_str() : nullptr;
  };
  // Only what differs from libcurl's own defaults is set.
  if (const char* bundle = location(file, platform.bundle, built_in.bundle)) {
    o.Set(CURLOPT_CAINFO, bundle);
    o.Set(CURLOPT_PROXY_CAINFO, bundle);
  }
  if (const char* directory = location(dir, platform.directory, built_in.directory)) {
    o.Set(CURLOPT_CAPATH, directory);
    o.Set(CURLOPT_PROXY_CAPATH, directory);
  }
}

}  // namespace corvane::client
