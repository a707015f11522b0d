// Download URLs: signed, expiring links to a file's bytes that need no API key.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::emulator {

/// Makes and checks download URLs of the form <base URL>/downloads/<file id>.<expiry>.<mac>,
/// where the expiry is in Unix seconds and the MAC an HMAC-SHA256 over the id and expiry with
/// a secret made at start. The links hold no state: they end with their expiry or the run.
class DownloadSigner {
 public:
  /// Links under `base_url` that live `ttl` (zero makes links that have already expired).
  DownloadSigner(std::string base_url, std::chrono::seconds ttl);

  /// The absolute download URL of `file_id`, valid from now for the time to live.
  std::string UrlFor(std::string_view file_id) const;

  /// What a token (the last path segment of a download URL) proves.
  enum class Verdict { kValid, kExpired, kForged };
  struct Checked {
    Verdict verdict;
    std::string file_id;  ///< set when the token is valid
  };
  /// Checks a token's form, MAC and expiry.
  Checked Check(std::string_view token) const;

 private:
  std::string Mac(std::string_view payload) const;

  std::string base_url_;
  std::chrono::seconds ttl_;
  std::string secret_;
};

}  // namespace corvane::emulator
