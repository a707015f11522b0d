// The entry points of libcurl that the exchanges use, bound once for the process when the
// first exchange opens the library (curl_loader.cpp). The client's one header with
// <curl/curl.h>: only the client's own .cpp files include it.
#pragma once

#include <curl/curl.h>

#include <optional>

#include "base/result.h"
#include "client/tls_config.h"
#include "client/trust_lookup.h"

namespace corvane::client {

// The entry points of libcurl that the exchanges use.
struct Curl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  std::optional<TrustLookup> lookup;    // when libcurl's TLS library offers it
  std::optional<TlsConfig> tls_config;  // read before the first TLS connection, when deferred
};

/// libcurl, loaded and initialised at the first call, for the whole process; the failure to
/// load or initialise it, for every call. Safe from any thread.
const Result<Curl>& Library();

/// Collects the first failure of a series of curl_easy_setopt calls.
class Options {
 public:
  Options(const Curl& api, CURL* curl) : api_(api), curl_(curl) {}
  template <typename T>
  void Set(CURLoption option, T value) {
    CURLcode code = api_.easy_setopt(curl_, option, value);
    if (code != CURLE_OK && first_ == CURLE_OK) {
      first_ = code;
    }
  }
  CURLcode result() const { return first_; }

 private:
  const Curl& api_;
  CURL* curl_;
  CURLcode first_ = CURLE_OK;
};

}  // namespace corvane::client
