// Trust decisions with the platform's certificate store: verification by lookup in the hashed
// directory must accept and refuse exactly the servers that parsing the bundle does, with the
// same messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "client/exchange.h"
#include "client/trust_lookup.h"
#include "platform/file.h"
#include "support/fake_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace corvane::client {
namespace {

using test::FakeServer;
using test::RecordedRequest;
using test::ScopedEnv;
using test::TempDir;
using test::TestCertificates;

std::string Pem(const std::string& path) {
  auto text = platform::ReadFile(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : "";
}

enum class Bundle { kWithAuthority, kWithoutAuthority, kMissing };
enum class Directory { kLinkToAuthority, kOtherLinksOnly, kNoHashLinks, kBrokenLink };

struct Case {
  const char* name;
  Bundle bundle;
  Directory directory;
  bool cert_dir_empty;   // SSL_CERT_DIR names an empty directory
  const char* failure;   // the expected cause, or nullptr when the server is trusted
  bool expected_lookup;  // whether the lookup vouches for the server on its own
};

// The authority signed the server's certificate; the other one signed nothing.
void MakeStore(const TempDir& dir, const Case& c) {
  const TestCertificates& certs = TestCertificates::Get();
  const std::string authority = Pem(certs.ca_file), other = Pem(certs.other_ca_file);
  if (c.bundle != Bundle::kMissing) {
    test::WriteTestFile(dir.Path("bundle.crt"),
                        other + (c.bundle == Bundle::kWithAuthority ? authority : ""));
  }
  std::filesystem::create_directory(dir.Path("certs"));
  std::filesystem::create_directory(dir.Path("empty"));
  test::WriteTestFile(dir.Path("certs/other.pem"), other);
  test::WriteTestFile(dir.Path("certs/authority.pem"), authority);
  switch (c.directory) {
    case Directory::kLinkToAuthority:
      std::filesystem::create_symlink("authority.pem", dir.Path("certs/" + certs.ca_hash_name));
      [[fallthrough]];
    case Directory::kOtherLinksOnly:
      std::filesystem::create_symlink("other.pem", dir.Path("certs/" + certs.other_ca_hash_name));
      break;
    case Directory::kNoHashLinks:
      break;
    case Directory::kBrokenLink:
      std::filesystem::create_symlink("missing.pem", dir.Path("certs/" + certs.ca_hash_name));
      std::filesystem::create_symlink("other.pem", dir.Path("certs/" + certs.other_ca_hash_name));
      break;
  }
}

struct Result {
  bool failed = false;
  std::string cause;
  long status = 0;
  std::string body;
  bool lookup = false;
};

class TrustTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    server_.OnAny([](const RecordedRequest&) { return test::Reply::Json(200, R"({"tls":true})"); });
  }
  void TearDown() override { OverridePlatformTrust(std::nullopt); }

  // Requests from one fresh exchanger, with the store of `dir` as the platform's. The later ones
  // may reuse what the first left in the exchanger (connections, TLS sessions): each must end
  // as the first did, which is returned.
  Result Fetch(const TempDir& dir, bool allow_lookup) {
    OverridePlatformTrust(TrustPaths{dir.Path("bundle.crt"), dir.Path("certs")}, allow_lookup);
    Exchanger exchanger;
    std::optional<Result> first;
    for (int round = 0; round < 3; ++round) {
      StringWriter body;
      ExchangeRequest request{"GET", server_.url() + "/api/v1/public/users/me", {}, nullptr,
                              "",    std::chrono::milliseconds(10'000)};
      ExchangeOutcome outcome =
          exchanger.Perform(request, [&body](const ReplyHead&) -> Writer* { return &body; });
      Result result{outcome.failure.has_value(), outcome.failure ? outcome.failure->cause : "",
                    outcome.head ? outcome.head->status : 0, body.text(), outcome.trust_by_lookup};
      if (!first) {
        first = result;
        continue;
      }
      SCOPED_TRACE(round);
      EXPECT_EQ(result.failed, first->failed);
      EXPECT_EQ(result.cause, first->cause);
      EXPECT_EQ(result.status, first->status);
      EXPECT_EQ(result.body, first->body);
      EXPECT_EQ(result.lookup, first->lookup);
    }
    return *first;
  }

  ScopedEnv file_{"SSL_CERT_FILE", std::nullopt};
  FakeServer server_{FakeServer::Tls::kYes};
};

TEST_P(TrustTest, LookupDecidesAsTheBundleDoes) {
  const Case& c = GetParam();
  TempDir dir;
  MakeStore(dir, c);
  ScopedEnv cert_dir("SSL_CERT_DIR", c.cert_dir_empty
                                         ? std::optional<std::string>(dir.Path("empty"))
                                         : std::nullopt);
  Result parsed = Fetch(dir, false);
  Result looked_up = Fetch(dir, true);

  EXPECT_FALSE(parsed.lookup);
  if (c.failure == nullptr) {
    EXPECT_FALSE(parsed.failed) << parsed.cause;
    EXPECT_EQ(parsed.status, 200);
    EXPECT_EQ(parsed.body, R"({"tls":true})");
  } else {
    EXPECT_TRUE(parsed.failed);
    std::string failure = c.failure;
    size_t at = failure.find("$BUNDLE");
    if (at != std::string::npos) failure.replace(at, 7, dir.Path("bundle.crt"));
    EXPECT_EQ(parsed.cause, failure);
  }
  EXPECT_EQ(looked_up.failed, parsed.failed);
  EXPECT_EQ(looked_up.cause, parsed.cause);
  EXPECT_EQ(looked_up.status, parsed.status);
  EXPECT_EQ(looked_up.body, parsed.body);
  EXPECT_EQ(looked_up.lookup, c.expected_lookup);
}

constexpr const char* kUntrusted =
    "tls: certificate verification failed: unable to get local issuer certificate";

INSTANTIATE_TEST_SUITE_P(
    Stores, TrustTest,
    ::testing::Values(
        Case{"AuthorityInBoth", Bundle::kWithAuthority, Directory::kLinkToAuthority, false, nullptr,
             true},
        Case{"AuthorityOnlyInBundle", Bundle::kWithAuthority, Directory::kOtherLinksOnly, false,
             nullptr, false},
        Case{"AuthorityOnlyInDirectory", Bundle::kWithoutAuthority, Directory::kLinkToAuthority,
             false, nullptr, false},
        Case{"NoTrustedAuthority", Bundle::kWithoutAuthority, Directory::kOtherLinksOnly, false,
             kUntrusted, false},
        Case{"DirectoryWithoutHashLinks", Bundle::kWithAuthority, Directory::kNoHashLinks, false,
             nullptr, false},
        Case{"DirectoryWithoutHashLinksNorAuthority", Bundle::kWithoutAuthority,
             Directory::kNoHashLinks, false, kUntrusted, false},
        Case{"BrokenLinkAuthorityInBundle", Bundle::kWithAuthority, Directory::kBrokenLink, false,
             nullptr, false},
        Case{"BrokenLinkOnly", Bundle::kWithoutAuthority, Directory::kBrokenLink, false, kUntrusted,
             false},
        Case{"MissingBundle", Bundle::kMissing, Directory::kLinkToAuthority, false,
             "tls: cannot load the trusted certificates: error setting certificate file: $BUNDLE",
             false},
        Case{"EmptyCertDirAuthorityInBundle", Bundle::kWithAuthority, Directory::kLinkToAuthority,
             true, nullptr, false},
        Case{"EmptyCertDirAuthorityOnlyInDirectory", Bundle::kWithoutAuthority,
             Directory::kLinkToAuthority, true, kUntrusted, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BundleHoldsTest, MatchesWholeCertificateBlocksOnly) {
  const std::string der("\x30\x03\x02\x01\x05", 5);  // base64 "MAMCAQU="
  struct Row {
    const char* bundle;
    bool holds;
  } rows[] = {
      {"-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n", true},
      {"x\n-----BEGIN CERTIFICATE-----\r\nMAMC\r\nAQU=\r\n-----END CERTIFICATE-----\r\n", true},
      {"-----BEGIN CERTIFICATE-----\nMAMCAQU=AA\n-----END CERTIFICATE-----\n", false},
      {"-----BEGIN CERTIFICATE-----\nMAMC\n-----END CERTIFICATE-----\n", false},
      {"-----BEGIN TRUSTED CERTIFICATE-----\nMAMCAQU=\n-----END TRUSTED CERTIFICATE-----\n", false},
      {"-----BEGIN CERTIFICATE-----\nMAMCAQU=\n", false},
      {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BundleHolds(row.bundle, der), row.holds) << row.bundle;
  }
}

TEST(HashLinksTest, OnlyHashNamedEntriesCount) {
  struct Row {
    const char* entry;
    bool counts;
  } rows[] = {{"1a2b3c4d.0", true},     {"1a2b3c4d.12", true}, {"1A2B3C4D.0", false},
              {"1a2b3c4d.r0", false},   {"1a2b3c4.0", false},  {"ca.pem", false},
              {"1a2b3c4d.0.pem", false}};
  for (const Row& row : rows) {
    TempDir dir;
    test::WriteTestFile(dir.Path(row.entry), "");
    EXPECT_EQ(HasHashLinks(dir.path()), row.counts) << row.entry;
  }
  EXPECT_FALSE(HasHashLinks("/nonexistent/certs"));
}

}  // namespace
}  // namespace corvane::client
