/*
 * Drives real HTTP sessions against loopback servers and checks the failure, status and body that
 * come back. The TLS tests make an authority and leaf certificates in memory, write only the
 * authority to a temporary bundle file, and choose through the platform settings whether a session
 * trusts it. One helper then fetches a page through a fresh server and session. The plain tests
 * cover redirects and a cancellation made before the transfer starts. Settings and proxy variables
 * outlive a test object, so they are put back before the next test.
 */
#include "platform/http/http_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/http/tls_test_server.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using platform::HttpFailure;
using platform::TlsVerifyFailure;

// A test authority, its leaf certificates for 127.0.0.1 and a bundle file with the authority.
class HttpSessionTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "http_session_XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the buffer it is given, so the string must be writable,
    // and folder_ can be set only afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    bundle_ = (folder_ / "test-ca.pem").string();
    // Null issuer arguments make the authority sign itself, which makes it a root.
    authority_ =
        tls_test::MakeCertificate({"Zov Test CA", true}, authorityKey_.get(), nullptr, nullptr);
    ASSERT_TRUE(tls_test::WritePem(bundle_, authority_.get()));
  }
  void TearDown() override {
    // The settings still name a bundle inside the folder, so they are reset before the folder is
    // removed.
    platform::ResetPlatformSettingsForTesting();
    fs::remove_all(folder_);
  }

  // Each leaf carries leafKey_, so the server must be started with that same key, whichever
  // profile is used.
  tls_test::Certificate Leaf(tls_test::CertificateProfile profile) const {
    return tls_test::MakeCertificate(profile, leafKey_.get(), authority_.get(),
                                     authorityKey_.get());
  }

  static void TrustExtraBundle(const std::string& bundle) {
    platform::PlatformSettings settings;
    settings.extraCaBundle = bundle;
    platform::SetPlatformSettingsForTesting(settings);
  }

  struct Result {
    platform::HttpOutcome outcome;
    int status = 0;
    std::string body;
  };

  // Does one GET against a server that lives only for this call. The certificate and key are
  // borrowed and must stay valid until it returns. The session is declared last, so it is
  // destroyed before the server stops.
  static Result Get(X509* certificate, EVP_PKEY* key) {
    tls_test::HttpsServer server(certificate, key);
    Result result;
    auto session = platform::HttpSession::Create();
    session->SetMethod("GET");
    session->SetUrl(server.Url());
    session->SetTimeout(std::chrono::seconds(20));
    // The sink may be called several times for one response, so chunks are appended; returning
    // true keeps the transfer going.
    session->SetBodySink([&result](std::string_view chunk) {
      result.body.append(chunk);
      return true;
    });
    result.outcome = session->Perform();
    result.status = session->ResponseHead().status;
    return result;
  }

  fs::path folder_;
  std::string bundle_;
  tls_test::Key authorityKey_ = tls_test::MakeKey();
  tls_test::Key leafKey_ = tls_test::MakeKey();
  tls_test::Certificate authority_;
};

TEST_F(HttpSessionTlsTest, ExtraBundleIsTrustedAndEnvironmentProxiesNeverApply) {
  TrustExtraBundle(bundle_);
  // Both spellings are set because libcurl looks at either. Nothing is expected to listen on port
  // 1, so a session that picked up the variable would fail to connect instead of reaching the test
  // server.
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  // The temporary leaf lives until the end of this full expression, so it outlasts the server
  // inside Get.
  const Result result = Get(Leaf({"127.0.0.1"}).get(), leafKey_.get());
  unsetenv("https_proxy");
  unsetenv("HTTPS_PROXY");
  EXPECT_EQ(HttpFailure::kNone, result.outcome.failure);
  EXPECT_EQ(200, result.status);
  EXPECT_EQ("secure", result.body);
}

TEST_F(HttpSessionTlsTest, CertificateFaultsAreRefusedWithTheirVerdict) {
  struct Case {
    const char* name;
    bool trustAuthority;
    tls_test::Certificate certificate;
    TlsVerifyFailure verdict;
  };
  // Each row breaks one thing. The first signs itself, so the trusted authority does not vouch for
  // it; the second is properly signed, but its authority is not in the bundle. The third has a
  // window from 7200 to 3600 seconds ago, so it ended an hour before the test. The last has a good
  // chain and dates but names another host.
  Case cases[] = {
      {"self-signed", true,
       tls_test::MakeCertificate({"127.0.0.1"}, leafKey_.get(), nullptr, nullptr),
       TlsVerifyFailure::kUntrustedRoot},
      {"unknown issuer", false, Leaf({"127.0.0.1"}), TlsVerifyFailure::kMissingIssuer},
      {"expired", true, Leaf({"127.0.0.1", false, -7200, -3600}), TlsVerifyFailure::kExpired},
      {"other host", true, Leaf({"other.example", false, -3600, 86400, "DNS:other.example"}),
       TlsVerifyFailure::kOther},
  };
  for (Case& c : cases) {
    // Set anew on every round, so the bundle of the previous case does not carry over.
    TrustExtraBundle(c.trustAuthority ? bundle_ : "");
    const Result result = Get(c.certificate.get(), leafKey_.get());
    EXPECT_EQ(HttpFailure::kTls, result.outcome.failure) << c.name;
    EXPECT_EQ(c.verdict, result.outcome.tls) << c.name;
    // An empty body shows that the refusal came before any response data reached the sink.
    EXPECT_EQ("", result.body) << c.name;
  }
}

TEST(HttpSessionTest, FollowsRedirectsOnlyWhenAsked) {
  httplib::Server server;
  server.Get("/from", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/to");
  });
  server.Get("/to", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("arrived", "text/plain");
  });
  // Atomic because the handler runs on a server thread while the test thread reads the count.
  std::atomic<int> loops{0};
  server.Get("/loop", [&loops](const httplib::Request&, httplib::Response& response) {
    ++loops;
    response.set_redirect("/loop");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&server] { server.listen_after_bind(); });
  // EXPECT rather than ASSERT: an early return would destroy a thread that is still joinable,
  // which terminates the process.
  EXPECT_TRUE(testing_support::WaitFor([&] { return server.is_running(); }));
  for (const bool follow : {false, true}) {
    auto session = platform::HttpSession::Create();
    std::string body;
    session->SetUrl("http://127.0.0.1:" + std::to_string(port) + "/from");
    session->SetTimeout(std::chrono::seconds(20));
    session->SetFollowRedirects(follow);
    session->SetBodySink([&body](std::string_view chunk) {
      body.append(chunk);
      return true;
    });
    EXPECT_EQ(HttpFailure::kNone, session->Perform().failure);
    // Without following, the head is that of the redirect itself, 302 from /from; with following,
    // it is the last response, 200 from /to.
    EXPECT_EQ(follow ? 200 : 302, session->ResponseHead().status);
    EXPECT_EQ(follow ? "arrived" : "", body);
  }
  // A redirect loop ends after a bounded number of moves, long before the time-out.
  {
    auto session = platform::HttpSession::Create();
    session->SetUrl("http://127.0.0.1:" + std::to_string(port) + "/loop");
    session->SetTimeout(std::chrono::seconds(20));
    session->SetFollowRedirects(true);
    EXPECT_EQ(HttpFailure::kProtocol, session->Perform().failure);
    // The first request plus ten followed redirects make 11 hits; the eleventh redirect is the one
    // refused.
    EXPECT_EQ(11, loops.load());
  }
  server.stop();
  thread.join();
}

TEST(HttpSessionTest, CancelledSessionSendsNothing) {
  auto session = platform::HttpSession::Create();
  ASSERT_NE(nullptr, session);
  session->SetUrl("http://127.0.0.1:1/");
  // Cancelling before Perform must hold for the later transfer. An attempted connection to port 1
  // would be expected to end in another failure, which tells the two apart.
  session->Cancel();
  EXPECT_EQ(HttpFailure::kCancelled, session->Perform().failure);
}

}  // namespace
