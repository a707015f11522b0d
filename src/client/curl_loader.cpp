// Opening libcurl: most of a plain request's instructions are the dynamic loader's, binding
// libcurl's thirty-odd libraries, so the order they are loaded in and what they run on loading
// are worth a look.
#include "client/curl_loader.h"

#include "client/libcurl.h"

#include <array>
#include <cstdlib>

#if !defined(__APPLE__)
#include <openssl/opensslv.h>
#endif

namespace corvane::client {
namespace {

#define CURL_LOADER_STRINGIFY(x) #x
#define CURL_LOADER_SONAME(name, version) name CURL_LOADER_STRINGIFY(version)

// Every symbol a library refers to is looked up along one list: the program's own libraries,
// then the library being opened and its dependencies, breadth first. Opened with libcurl,
// OpenSSL's libraries sit a dozen entries down that list, and they refer mostly to their own
// symbols; opened first, each has a list of its own a few entries long. That saves about a
// tenth of the loader's work. The sonames are those of the OpenSSL we build against, which
// libcurl links on the platforms we build for; a library that is missing is skipped, and one
// that libcurl does not use only costs its loading.
#if defined(__APPLE__)
constexpr std::array<const char*, 0> kOpenedFirst{};
#else
constexpr std::array kOpenedFirst{CURL_LOADER_SONAME("libcrypto.so.", OPENSSL_SHLIB_VERSION),
                                  CURL_LOADER_SONAME("libssl.so.", OPENSSL_SHLIB_VERSION)};
#endif

// libcurl links librtmp on some distributions, and librtmp GnuTLS, which initialises itself as
// it is loaded unless this variable says not to: a sixteenth of a plain request's instructions,
// for a library that no transfer of ours uses (they are HTTP and HTTPS only, and libcurl calls
// GnuTLS's initialisation itself when GnuTLS is its TLS library). The variable is set only
// while libcurl loads, so that programs we start see the environment they were given.
constexpr const char* kNoImplicitInit = "GNUTLS_NO_IMPLICIT_INIT";

// Sets `name` to `value` unless it is set already, for the life of the object.
class TemporaryVariable {
 public:
  TemporaryVariable(const char* name, const char* value) : name_(name) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): libcurl is loaded once, before any other thread
    // of ours or of libcurl's could read the environment.
    set_ = std::getenv(name) == nullptr && ::setenv(name, value, 0) == 0;
  }
  ~TemporaryVariable() {
    if (set_) {
      (void)::unsetenv(name_);  // NOLINT(concurrency-mt-unsafe): as above
    }
  }
  TemporaryVariable(const TemporaryVariable&) = delete;
  TemporaryVariable& operator=(const TemporaryVariable&) = delete;

 private:
  const char* name_;
  bool set_ = false;
};

}  // namespace

std::span<const char* const> LibrariesOpenedFirst() { return kOpenedFirst; }

Result<platform::SharedLibrary> OpenCurl(const std::string& soname) {
  for (const char* first : kOpenedFirst) {
    (void)platform::SharedLibrary::Open(first);  // stays loaded; libcurl finds it there
  }
  TemporaryVariable no_implicit_init(kNoImplicitInit, "1");
  return platform::SharedLibrary::Open(soname);
}

namespace {

// libcurl is opened at the first exchange rather than linked: loading it and its thirty-odd
// dependencies costs more than the rest of a start, and most commands that make no request
// (version, help, completion, config) would pay for it in vain. The soname is the ABI of the
// headers we build against.
#ifdef __APPLE__
constexpr const char* kLibcurl = "libcurl.4.dylib";
#else
constexpr const char* kLibcurl = "libcurl.so.4";
#endif

template <typename Function>
Result<void> Bind(const platform::SharedLibrary& library, const char* name, Function& function) {
  if (!library.Bind(name, function)) {
    return Fail(std::string(kLibcurl) + " has no " + name);
  }
  return {};
}

Result<Curl> LoadCurl() {
  auto library = OpenCurl(kLibcurl);
  if (!library) {
    return Fail(library.error());
  }
  Curl curl{};
  decltype(&curl_global_init) global_init = nullptr;
  for (const auto& bound : {Bind(*library, "curl_global_init", global_init),
                            Bind(*library, "curl_easy_init", curl.easy_init),
                            Bind(*library, "curl_easy_cleanup", curl.easy_cleanup),
                            Bind(*library, "curl_easy_setopt", curl.easy_setopt),
                            Bind(*library, "curl_easy_getinfo", curl.easy_getinfo),
                            Bind(*library, "curl_multi_init", curl.multi_init),
                            Bind(*library, "curl_multi_add_handle", curl.multi_add_handle),
                            Bind(*library, "curl_multi_remove_handle", curl.multi_remove_handle),
                            Bind(*library, "curl_multi_perform", curl.multi_perform),
                            Bind(*library, "curl_multi_poll", curl.multi_poll),
                            Bind(*library, "curl_multi_info_read", curl.multi_info_read),
                            Bind(*library, "curl_multi_cleanup", curl.multi_cleanup),
                            Bind(*library, "curl_easy_strerror", curl.easy_strerror),
                            Bind(*library, "curl_slist_append", curl.slist_append),
                            Bind(*library, "curl_slist_free_all", curl.slist_free_all),
                            Bind(*library, "curl_share_init", curl.share_init),
                            Bind(*library, "curl_share_setopt", curl.share_setopt),
                            Bind(*library, "curl_share_cleanup", curl.share_cleanup)}) {
    if (!bound) {
      return Fail(bound.error());
    }
  }
  curl.tls_config = TlsConfig::Defer(*library);
  if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Fail(std::string("initialising libcurl: ") + curl.easy_strerror(code));
  }
  decltype(&curl_version_info) version_info = nullptr;
  if (Bind(*library, "curl_version_info", version_info)) {
    const curl_version_info_data* version = version_info(CURLVERSION_NOW);
    if (version != nullptr && version->ssl_version != nullptr &&
        std::string_view(version->ssl_version).substr(0, 8) == "OpenSSL/") {
      if (auto lookup = TrustLookup::Bind(*library)) {
        curl.lookup = *lookup;
      }
    }
  }
  return curl;
}

}  // namespace

const Result<Curl>& Library() {
  static const Result<Curl> library = LoadCurl();
  return library;
}

}  // namespace corvane::client
