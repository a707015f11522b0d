// Deferring OpenSSL's configuration file to the first TLS connection.
#include "client/tls_config.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>

#include <mutex>

#include "base/ascii.h"

namespace corvane::client {

struct TlsConfig::Api {
  decltype(&OPENSSL_load_builtin_modules) load_builtin_modules;
  decltype(&CONF_modules_load_file) load_file;
};

std::optional<TlsConfig> TlsConfig::Defer(const platform::SharedLibrary& library) {
  static Api api{};
  decltype(&OPENSSL_init_crypto) init_crypto = nullptr;
  if (!library.Bind("OPENSSL_init_crypto", init_crypto) ||
      !library.Bind("OPENSSL_load_builtin_modules", api.load_builtin_modules) ||
      !library.Bind("CONF_modules_load_file", api.load_file)) {
    return std::nullopt;
  }
  // OpenSSL loads its configuration at most once per process, and this marks it done: the
  // LOAD_CONFIG of libcurl's initialisation then has nothing left to do.
  if (init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    return std::nullopt;
  }
  return TlsConfig(&api);
}

void TlsConfig::Load() const {
  static std::once_flag loaded;
  std::call_once(loaded, [this] {
    // What OpenSSL's own initialisation does with OPENSSL_INIT_LOAD_CONFIG and no settings.
    api_->load_builtin_modules();
    (void)api_->load_file(nullptr, nullptr,
                          CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                              CONF_MFLAGS_IGNORE_RETURN_CODES);
  });
}

bool MayUseTls(std::string_view url, std::string_view proxy) {
  return !StartsWithNoCase(url, "http://") ||
         !(proxy.empty() || StartsWithNoCase(proxy, "http://"));
}

}  // namespace corvane::client
