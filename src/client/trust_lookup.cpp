// Lookup verification: OpenSSL verifies against the hashed directory, and the chain it built is
// checked against the bundle's text, which is read but never parsed into certificates.
#include "client/trust_lookup.h"

#include <dirent.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace corvane::client {
namespace {

// Decides whether a handshake's certificate chain may be accepted from the platform's hashed
// certificate directory. Bind fills a static table of OpenSSL entries and publishes it through
// bound_api, which the callback registered by Install depends on. During the handshake
// VerifyByLookup lets OpenSSL build and verify the chain, then AnchoredInBundle looks for its
// anchor, and for other certificates the peer did not send, in the bundle's text. Certificates are
// compared as base64 text, and a refusal reaches the caller through LookupVerification::declined.
// Separately, a process-wide override can replace the platform's paths or turn the lookup off.
struct Override {
  std::optional<TrustPaths> paths;
  bool allow_lookup = true;
};

Override& TrustOverride() {
  static Override instance;
  return instance;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "1a2b3c4d.0": eight lower-case hex digits, a dot and a decimal sequence number.
bool IsHashName(std::string_view name) {
  // The size test comes first so that name[8] exists; ten characters leave one digit after the
  // dot.
  if (name.size() < 10 || name[8] != '.') {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == 8) {
      continue;
    }
    if (i < 8 ? !IsHex(name[i]) : !(name[i] >= '0' && name[i] <= '9')) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from sign-extending over their
    // neighbours. "Man" packs to 0x4D616E, whose six-bit groups 19, 22, 5 and 46 spell "TWFu".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) {
      out.push_back(kBase64[(v >> shift) & 63]);
    }
  }
  // One or two bytes left over are padded to a full group, as in PEM text: "M" alone becomes
  // "TQ==".
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) {
      v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    }
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Whether `block` (base64 text broken into lines) spells exactly `encoded`.
bool SameBase64(std::string_view block, std::string_view encoded) {
  size_t k = 0;
  for (char c : block) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
      continue;
    }
    // The length test keeps the index in range and rejects a block that goes on after `encoded` is
    // used up.
    if (k == encoded.size() || c != encoded[k]) {
      return false;
    }
    ++k;
  }
  return k == encoded.size();
}

}  // namespace

void OverridePlatformTrust(std::optional<TrustPaths> paths, bool allow_lookup) {
  TrustOverride() = {std::move(paths), allow_lookup};
}

// An override replaces both paths together: an empty path in it stays empty and is not filled from
// `built_in`.
TrustPaths PlatformTrust(const TrustPaths& built_in) {
  const Override& o = TrustOverride();
  return o.paths ? *o.paths : built_in;
}

bool LookupAllowed() { return TrustOverride().allow_lookup; }

bool HasHashLinks(const std::string& directory) {
  // Closes the directory on every return; the deleter is not run when opendir gave null.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) {
    return false;
  }
  while (const dirent* entry = readdir(dir.get())) {
    if (IsHashName(entry->d_name)) {
      return true;
    }
  }
  return false;
}

// Encodes `der` once and compares it with each block's text. An empty `der` would match an empty
// block, so AnchoredInBundle rejects one before calling.
bool BundleHolds(std::string_view bundle_text, std::string_view der) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  const std::string encoded = Base64(der);
  for (size_t at = bundle_text.find(kBegin); at != std::string_view::npos;
       at = bundle_text.find(kBegin, at)) {
    at += kBegin.size();
    size_t end = bundle_text.find(kEnd, at);
    // With no END line after this point, no later block can be complete either.
    if (end == std::string_view::npos) {
      return false;
    }
    if (SameBase64(bundle_text.substr(at, end - at), encoded)) {
      return true;
    }
    at = end + kEnd.size();
  }
  return false;
}

// The generic stack calls are bound because the typed sk_X509_* ones are inline wrappers or macros
// without a symbol to look up.
struct TrustLookup::Api {
  decltype(&SSL_CTX_set_cert_verify_callback) set_cert_verify_callback;
  decltype(&X509_verify_cert) verify_cert;
  decltype(&X509_STORE_CTX_get0_chain) get0_chain;
  decltype(&X509_STORE_CTX_get0_untrusted) get0_untrusted;
  decltype(&X509_STORE_CTX_get_error) get_error;
  decltype(&X509_STORE_CTX_set_error) set_error;
  decltype(&OPENSSL_sk_num) stack_size;
  decltype(&OPENSSL_sk_value) stack_at;
  decltype(&i2d_X509) i2d;
};

namespace {

// The entries, once bound; the verification callback has no other way to them.
const TrustLookup::Api* bound_api = nullptr;

}  // namespace

Result<TrustLookup> TrustLookup::Bind(const platform::SharedLibrary& library) {
  // Static because the returned object and bound_api keep its address for later handshakes.
  static Api api{};
  bool bound = library.Bind("SSL_CTX_set_cert_verify_callback", api.set_cert_verify_callback) &&
               library.Bind("X509_verify_cert", api.verify_cert) &&
               library.Bind("X509_STORE_CTX_get0_chain", api.get0_chain) &&
               library.Bind("X509_STORE_CTX_get0_untrusted", api.get0_untrusted) &&
               library.Bind("X509_STORE_CTX_get_error", api.get_error) &&
               library.Bind("X509_STORE_CTX_set_error", api.set_error) &&
               library.Bind("OPENSSL_sk_num", api.stack_size) &&
               library.Bind("OPENSSL_sk_value", api.stack_at) && library.Bind("i2d_X509", api.i2d);
  if (!bound) {
    return Fail("the TLS library offers no certificate lookup");
  }
  bound_api = &api;
  return TrustLookup(&api);
}

namespace {

std::string Der(const TrustLookup::Api& api, X509* cert) {
  // With a null output i2d only reports the size. The second call advances the pointer it is
  // given, so it gets the separate variable `out`.
  int size = api.i2d(cert, nullptr);
  if (size <= 0) {
    return {};
  }
  std::string der(static_cast<size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  return api.i2d(cert, &out) == size ? der : std::string();
}

// Whether every certificate of the verified chain that the peer did not send, and its anchor
// in any case, is one of the bundle's.
bool AnchoredInBundle(const TrustLookup::Api& api, X509_STORE_CTX* ctx, const std::string& bundle) {
  auto text = platform::ReadFile(bundle);
  if (!text) {
    return false;
  }
  const auto* chain = reinterpret_cast<const OPENSSL_STACK*>(api.get0_chain(ctx));
  const auto* sent = reinterpret_cast<const OPENSSL_STACK*>(api.get0_untrusted(ctx));
  int length = chain != nullptr ? api.stack_size(chain) : 0;
  if (length <= 0) {
    return false;
  }
  // Stays empty when the peer's list is null; every certificate after the first must then be in
  // the bundle.
  std::vector<std::string> peer;
  for (int i = 0; sent != nullptr && i < api.stack_size(sent); ++i) {
    peer.push_back(Der(api, static_cast<X509*>(api.stack_at(sent, i))));
  }
  // The server's own certificate needs no anchor unless it is the anchor itself.
  for (int i = length == 1 ? 0 : 1; i < length; ++i) {
    std::string der = Der(api, static_cast<X509*>(api.stack_at(chain, i)));
    if (der.empty()) {
      return false;
    }
    bool anchor = i == length - 1;
    // For a chain of leaf, intermediate and root whose first two the peer sent, i = 1 is skipped
    // here and i = 2 must be in the bundle. The anchor is never skipped, so a peer cannot vouch
    // for a root by sending it.
    if (!anchor && std::find(peer.begin(), peer.end(), der) != peer.end()) {
      continue;
    }
    if (!BundleHolds(*text, der)) {
      return false;
    }
  }
  return true;
}

int VerifyByLookup(X509_STORE_CTX* ctx, void* arg) {
  const TrustLookup::Api& api = *bound_api;
  auto& verification = *static_cast<LookupVerification*>(arg);
  // An exception must not unwind into OpenSSL's C frames, so each one ends here as a refusal.
  try {
    // X509_verify_cert has to run first: it builds the chain that AnchoredInBundle reads.
    if (api.verify_cert(ctx) == 1 && AnchoredInBundle(api, ctx, verification.bundle)) {
      return 1;
    }
  } catch (...) {  // out of memory: the verification with the bundle decides
  }
  verification.declined = true;
  // When OpenSSL accepted the chain but the bundle check did not, the context still holds
  // X509_V_OK, and the refusal would carry no reason.
  if (api.get_error(ctx) == X509_V_OK) {
    api.set_error(ctx, X509_V_ERR_CERT_UNTRUSTED);
  }
  return 0;
}

}  // namespace

void TrustLookup::Install(void* ssl_ctx, LookupVerification& verification) const {
  // OpenSSL keeps the address of `verification`, so the object must outlive the handshakes on this
  // context.
  api_->set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), VerifyByLookup, &verification);
}

}  // namespace corvane::client
