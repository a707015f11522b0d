// OpenSSL's configuration file, read when the first TLS connection is made rather than when
// libcurl starts.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shared_library.h"

namespace corvane::client {

/// OpenSSL reads its configuration file (openssl.cnf: protocol and cipher limits, providers,
/// engines) when libcurl initialises it, at the first request of a process. A plain HTTP
/// request has no use for it, and reading it costs about a tenth of such a request. Defer,
/// called before curl_global_init, makes that initialisation leave the file alone; Load reads
/// it as OpenSSL would have (the file OPENSSL_CONF names or the default one, its default
/// section, a missing file and failing modules ignored) before the first TLS connection.
class TlsConfig {
 public:
  /// Defers the configuration of the OpenSSL among `library`'s dependencies (libcurl's).
  /// std::nullopt when there is none that can be deferred (another TLS library, or an OpenSSL
  /// older than 1.1): its initialisation then reads the file as before.
  static std::optional<TlsConfig> Defer(const platform::SharedLibrary& library);

  /// Reads the configuration, once per process; safe from any thread.
  void Load() const;

  /// The entries of OpenSSL that Load calls.
  struct Api;

 private:
  explicit TlsConfig(const Api* api) : api_(api) {}
  const Api* api_;
};

/// Whether an exchange with `url` through `proxy` ("" for none) may make a TLS connection:
/// anything but an "http" URL reached directly or through an "http" proxy.
bool MayUseTls(std::string_view url, std::string_view proxy);

}  // namespace corvane::client
