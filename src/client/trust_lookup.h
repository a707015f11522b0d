// Trust anchors found by lookup: the platform's hashed certificate directory answers the
// handshake, and a chain is only accepted from it when every certificate it took from there is
// also in the platform's bundle, so that the set of trusted roots stays the bundle's and the
// directory's together, exactly as when the bundle is parsed up front.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/shared_library.h"

namespace corvane::client {

/// Where the platform keeps its trusted certificates: one bundle file and one directory of
/// certificates named by subject hash. Either may be empty when the platform has none.
struct TrustPaths {
  std::string bundle;
  std::string directory;
};

/// For tests: makes every later exchange treat `paths` as the platform's trusted certificates
/// instead of the locations libcurl was built with, and allows (or not) the directory lookup.
/// std::nullopt restores the platform's own.
void OverridePlatformTrust(std::optional<TrustPaths> paths, bool allow_lookup = true);

/// The platform's trusted certificates: the override, else `built_in` (libcurl's defaults).
TrustPaths PlatformTrust(const TrustPaths& built_in);

/// Whether exchanges may verify by directory lookup (true unless a test turned it off).
bool LookupAllowed();

/// Whether `directory` holds at least one entry named like a subject hash link ("1a2b3c4d.0").
/// A directory that cannot be read holds none.
bool HasHashLinks(const std::string& directory);

/// Whether `bundle_text` (PEM) holds a "CERTIFICATE" block whose bytes are exactly `der`.
bool BundleHolds(std::string_view bundle_text, std::string_view der);

/// What one handshake's lookup verification needs and reports.
struct LookupVerification {
  std::string bundle;     ///< the bundle whose certificates alone may anchor a chain
  bool declined = false;  ///< set when the lookup could not vouch for the chain
};

/// The entries of the TLS library (OpenSSL) that the lookup verification calls, taken from the
/// libraries libcurl loaded.
class TrustLookup {
 public:
  /// Binds the entries through `library` (libcurl, whose dependencies include OpenSSL). Fails
  /// when one is missing, for example when libcurl uses another TLS library.
  static Result<TrustLookup> Bind(const platform::SharedLibrary& library);

  /// Makes handshakes on the OpenSSL context `ssl_ctx` verify with `verification`: a chain is
  /// accepted when OpenSSL verifies it and every certificate OpenSSL added to it from the
  /// certificate directory is in the bundle; otherwise the handshake fails and `declined` is set.
  void Install(void* ssl_ctx, LookupVerification& verification) const;

  /// The bound entries.
  struct Api;

 private:
  explicit TrustLookup(const Api* api) : api_(api) {}
  const Api* api_;
};

}  // namespace corvane::client
