// OpenSSL's configuration file governs every TLS connection the binary makes, although it is
// read only when the first one is about to start: a limit set there still refuses a server,
// directly and at the end of a redirect from plain HTTP.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/fake_server.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace corvane {
namespace {

using test::FakeServer;
using test::RecordedRequest;
using test::Reply;
using test::RunCorvane;
using test::RunResult;
using test::Sandbox;

// Offers only cipher suites that no server enables by default (libcurl sets the protocol
// versions itself, so a limit on them would be overridden): the handshake cannot succeed.
constexpr const char* kNoSharedCipher =
    "openssl_conf = openssl_init\n"
    "[openssl_init]\n"
    "ssl_conf = ssl_sect\n"
    "[ssl_sect]\n"
    "system_default = system_default_sect\n"
    "[system_default_sect]\n"
    "CipherString = eNULL:@SECLEVEL=0\n"
    "Ciphersuites = TLS_AES_128_CCM_8_SHA256\n";

class TlsConfigE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_.OnAny([](const RecordedRequest&) { return Reply::Json(200, R"({"id":"usr_1"})"); });
    plain_.OnAny([this](const RecordedRequest&) {
      return Reply::Redirect(302, tls_.url() + "/api/v1/public/users/me");
    });
    test::WriteTestFile(dir_.Path("strict.cnf"), kNoSharedCipher);
  }

  RunResult Me(const std::string& base_url, bool strict) {
    std::map<std::string, std::string> env = {
        {"CORVANE_API_KEY", "cvk_test"},
        {"SSL_CERT_FILE", test::TestCertificates::Get().ca_file},
    };
    // A configuration that cannot be found is no configuration (OpenSSL ignores it).
    env["OPENSSL_CONF"] = strict ? dir_.Path("strict.cnf") : dir_.Path("none.cnf");
    return RunCorvane(sandbox_, {"users", "me", "--base-url", base_url}, env);
  }

  Sandbox sandbox_;
  test::TempDir dir_;
  FakeServer tls_{FakeServer::Tls::kYes};
  FakeServer plain_;
};

TEST_F(TlsConfigE2E, TheConfigurationLimitsEveryTlsConnection) {
  struct Row {
    const char* name;
    bool redirected;  // first to the plain server, which sends the request on to the TLS one
    bool strict;
    int exit;
  } rows[] = {
      {"direct, no configuration", false, false, 0},
      {"direct, strict configuration", false, true, 1},
      {"redirected, no configuration", true, false, 0},
      {"redirected, strict configuration", true, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunResult result = Me(row.redirected ? plain_.url() : tls_.url(), row.strict);
    EXPECT_EQ(result.exit, row.exit) << result.err;
    if (row.exit == 0) {
      EXPECT_EQ(result.out, "{\n  \"id\": \"usr_1\"\n}\n");
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(": tls handshake failed: "), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace corvane
