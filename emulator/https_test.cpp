// HTTPS with the test CA, reached through the installer's own HTTP client.

#include <gtest/gtest.h>

#include "emulator/emulator_test_fixture.h"
#include "foundation/http/http_connector.h"
#include "foundation/http/http_connector_test_fixture.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/test_pki.h"

namespace emulator_test {
namespace {

// Each test gets its own test PKI and an HTTPS server that uses its leaf certificate. The client
// does not trust that PKI until the test calls TrustTestCa, so a test chooses which side of the
// trust check it sees.
class HttpsTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with unusable certificates.
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    Write("pkg/asset.bin", "secure bytes");
    const testing_support::TestSigningIdentity& server = pki_.pki().serverLeaf;
    Start({.tls = emulator::TlsIdentity{server.certificate, server.key, server.chain}});
  }
  // Undoes TrustTestCa, so that its CA does not carry over into a test that expects to be refused.
  void TearDown() override { platform::ResetPlatformSettingsForTesting(); }

  void TrustTestCa() {
    platform::PlatformSettings settings;
    settings.extraCaBundle = pki_.pki().rootCertificate;
    platform::SetPlatformSettingsForTesting(settings);
  }

  HTTPConnectorResponse Send(const std::string& method, const std::string& path) {
    HTTPConnectorRequest request;
    request.host = "https://127.0.0.1";
    request.port = server_->port();
    request.path = path;
    request.method = method;
    request.timeout = 20;
    // Emptied first, so that a test sees only what this request brought and not the answer to the
    // one before.
    headers_.clear();
    body_.clear();
    return connector_.SendHTTPRequest(request, headers_, body_);
  }

  http_test::ProxyEnvironment noProxy_;
  testing_support::ScopedTestPki pki_;
  HTTPConnector connector_;
  HTTPHeaderMap headers_;
  std::string body_;
};

TEST_F(HttpsTest, InstallerClientTrustingTheTestCaReachesEveryService) {
  TrustTestCa();

  EXPECT_EQ(Send("GET", "/pkg/asset.bin"), kHTTPConnectorSuccess);
  EXPECT_EQ(body_, "secure bytes");
  EXPECT_EQ(Send("HEAD", emulator::kHealthCheckPath), kHTTPConnectorSuccess);
  EXPECT_EQ(server_->BaseUrl().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(server_->requests().CountTo("/pkg/asset.bin"), 1u);
}

TEST_F(HttpsTest, ClientWithoutTheTestCaRefusesTheServer) {
  const HTTPConnectorResponse result = Send("GET", "/pkg/asset.bin");

  EXPECT_TRUE(result == kHTTPConnectorSSLUnknownRootCert || result == kHTTPConnectorSSLNoRootCert ||
              result == kHTTPConnectorSSLError)
      << result;
  // The client gives up during the TLS handshake, before it sends a request, so nothing reaches
  // the log.
  EXPECT_TRUE(server_->requests().All().empty());
}

// Uses the base fixture, as it needs no test certificates: both files are missing, so Listen fails
// before it binds a port and names the certificate in its error.
TEST_F(EmulatorTest, UnusableTlsIdentityIsReportedAtStart) {
  std::string error;
  const auto server = emulator::HttpServer::Start(
      {.tls = emulator::TlsIdentity{folder_ / "missing.pem", folder_ / "missing.key", ""}}, error);

  EXPECT_EQ(server, nullptr);
  EXPECT_NE(error.find("missing.pem"), std::string::npos);
}

}  // namespace
}  // namespace emulator_test
