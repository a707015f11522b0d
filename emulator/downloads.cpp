// Download URLs: signed, expiring links to a file's bytes.
#include "emulator/downloads.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "emulator/random.h"
#include "emulator/text.h"

namespace corvane::emulator {

namespace {

// Issues links that carry their own proof, so no table of issued links is needed. UrlFor signs a
// file id and an expiry second, and Check recomputes the MAC over the same text. Both use Mac with
// the secret drawn when the signer is built, so a token passes only with the signer that made it.
// Check settles the MAC before it reads the expiry or the id.
int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DownloadSigner::DownloadSigner(std::string base_url, std::chrono::seconds ttl)
    : base_url_(std::move(base_url)), ttl_(ttl), secret_(SecureRandomBytes(32)) {}

std::string DownloadSigner::Mac(std::string_view payload) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &length);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(mac), length));
}

std::string DownloadSigner::UrlFor(std::string_view file_id) const {
  std::string payload = std::string(file_id) + "." + std::to_string(UnixNow() + ttl_.count());
  return base_url_ + "/downloads/" + payload + "." + Mac(payload);
}

DownloadSigner::Checked DownloadSigner::Check(std::string_view token) const {
  size_t mac_dot = token.rfind('.');
  if (mac_dot == std::string_view::npos) {
    return {Verdict::kForged, {}};
  }
  std::string_view payload = token.substr(0, mac_dot);
  std::string expected = Mac(payload);
  std::string_view given = token.substr(mac_dot + 1);
  // The sizes must match first, because CRYPTO_memcmp reads expected.size() bytes from both sides;
  // its time does not depend on where they differ.
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return {Verdict::kForged, {}};
  }
  // The MAC is ours, so the payload is "<file id>.<expiry>" as UrlFor wrote it.
  size_t expiry_dot = payload.rfind('.');
  int64_t expiry = 0;
  std::string_view expiry_text = payload.substr(expiry_dot + 1);
  std::from_chars(expiry_text.data(), expiry_text.data() + expiry_text.size(), expiry);
  if (UnixNow() >= expiry) {
    return {Verdict::kExpired, {}};
  }
  // Splitting at the last dot keeps dots in the id: "a.b.1700" gives "a.b" and 1700.
  return {Verdict::kValid, std::string(payload.substr(0, expiry_dot))};
}

}  // namespace corvane::emulator
