// TestCertificates: a certificate authority made at test time, and a server certificate it signed.
#pragma once

#include <string>

namespace corvane::test {

/// PEM files in a temporary directory that lives until the process ends. The server certificate
/// is valid for "localhost" and 127.0.0.1; only a client that trusts `ca_file` accepts it.
struct TestCertificates {
  std::string ca_file;       ///< the authority's certificate: trust it through SSL_CERT_FILE
  std::string ca_dir;        ///< a hashed directory holding only that certificate (SSL_CERT_DIR)
  std::string cert_file;     ///< the server's certificate
  std::string key_file;      ///< the server's private key
  std::string ca_hash_name;  ///< the name OpenSSL looks the authority up by in a directory
  /// Another authority, which signed nothing: a trusted certificate that does not help.
  std::string other_ca_file;
  std::string other_ca_hash_name;  ///< the name of `other_ca_file` in a hashed directory

  /// The certificates of this process, made on the first call; aborts if OpenSSL fails.
  static const TestCertificates& Get();
};

}  // namespace corvane::test
