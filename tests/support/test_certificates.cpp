// A throw-away certificate authority and server certificate, made with OpenSSL at test time.
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace corvane::test {
namespace {

// Builds a small certificate setup once per process and hands out the paths of its PEM files. The
// first call of Get() creates a directory, three keys, a self-signed authority, a server
// certificate signed by it and an unrelated second authority, then writes the files tests need.
// Certificates must be complete before they are signed, and the authority must exist before the
// server certificate. A failed step that is checked ends the process with a message, so callers
// get no error to handle.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The context names issuer and subject because some values are computed from them, such as key
// identifiers. For a self-signed certificate both are the same object.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(cert, extension, -1) != 1) Die("adding an extension");
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer` (itself when null).
CertPtr MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                        long serial) {
  CertPtr cert(X509_new(), X509_free);
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates small clock differences. The end lies 30 days, or
  // 2592000 seconds, ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // The subject name has to be set by now, since a self-signed certificate copies its issuer name
  // from itself.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Hashes the public key, so the key must be set first. It also has to precede the authority key
  // identifier, which for a self-signed certificate is taken from this extension.
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (issuer == nullptr) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients check the host against these entries, so both ways to address the local server are
    // listed.
    AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  // Signing comes last because the signature covers all fields and extensions above. The call
  // returns the signature's length, or 0 on failure.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) Die("signing a certificate");
  return cert;
}

void WriteCertificate(const std::string& path, X509* cert) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr || PEM_write_X509(file, cert) != 1) Die("writing a certificate");
  std::fclose(file);
}

// No cipher or passphrase is given, so the key is stored unencrypted and a server can load it
// without a prompt.
void WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr ||
      PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    Die("writing a key");
  }
  std::fclose(file);
}

// OpenSSL finds certificates in a directory by the hash of their subject name.
std::string HashName(X509* cert) {
  char name[32];
  // Eight hex digits padded with zeros, then a counter for names with equal hashes: a hash of
  // 0x1a2b3c gives "001a2b3c.0".
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  return name;
}

// Owns the directory and removes it when the process ends.
struct CertificateFiles {
  std::string dir;
  TestCertificates certificates;

  CertificateFiles() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvane-certs-XXXXXX";
    // Fills in the X characters of the pattern, which then is the directory's path.
    if (mkdtemp(pattern.data()) == nullptr) Die("creating a directory");
    dir = pattern;
    KeyPtr ca_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr server_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr other_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!ca_key || !server_key || !other_key) Die("making a key");
    // The authority signs itself with its own key; the server certificate below is signed with
    // that same key but carries its own public key.
    CertPtr ca = MakeCertificate(ca_key.get(), "corvane test authority", nullptr, ca_key.get(), 1);
    CertPtr server = MakeCertificate(server_key.get(), "localhost", ca.get(), ca_key.get(), 2);
    CertPtr other =
        MakeCertificate(other_key.get(), "corvane other authority", nullptr, other_key.get(), 3);
    // The values follow the declaration order of the fields in TestCertificates, so reordering
    // those fields means reordering this list.
    certificates = {dir + "/ca.pem",         dir + "/trusted",   dir + "/server.pem",
                    dir + "/server-key.pem", HashName(ca.get()), dir + "/other-ca.pem",
                    HashName(other.get())};
    WriteCertificate(certificates.ca_file, ca.get());
    WriteCertificate(certificates.other_ca_file, other.get());
    std::filesystem::create_directory(certificates.ca_dir);
    // The directory gets only the first authority, under the name OpenSSL computes for a lookup.
    // The other authority stays outside it, with its hash name on offer for tests that build their
    // own directory.
    WriteCertificate(certificates.ca_dir + "/" + certificates.ca_hash_name, ca.get());
    WriteCertificate(certificates.cert_file, server.get());
    WriteKey(certificates.key_file, server_key.get());
  }
  ~CertificateFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

const TestCertificates& TestCertificates::Get() {
  // A function-local static is built once, even when threads race to the first call, and destroyed
  // at normal process exit. The returned reference is valid until then.
  static CertificateFiles files;
  return files.certificates;
}

}  // namespace corvane::test
