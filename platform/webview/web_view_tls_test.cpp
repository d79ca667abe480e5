// A page over HTTPS in a web view: a server whose authority is in the settings' extra bundle
// loads, as it does for the HTTP layer; any other certificate stays refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/http/tls_test_server.h"
#include "platform/settings/platform_settings.h"
#include "platform/webview/web_view.h"
#include "platform/webview/web_view_widget.h"
#include "platform/window/main_thread.h"
#include "platform/window/parent_view.h"
#include "tests/support/auth_proxy.h"
#include "tests/support/headless_display.h"

namespace {

namespace fs = std::filesystem;

// Records only how loads end. The other reports are ignored, so the number of events is the number
// of load outcomes, which the tests count.
class LoadRecorder : public platform::WebViewClient {
 public:
  void OnScriptCall(const std::string&, const std::vector<std::string>&) override {}
  void OnLoadFinished(const std::string& url) override { events.push_back("loaded|" + url); }
  void OnLoadFailed(const std::string&, const std::string& url, int code) override {
    events.push_back("failed|" + url + "|" + std::to_string(code));
  }
  void OnHttpError(const std::string&, const std::string&, int) override {}
  void OnNewWindowRequest(const std::string&) override {}
  std::optional<platform::ProxyCredentials> ProxyCredentialsForChallenge() override {
    return std::nullopt;
  }
  std::vector<std::string> events;
};

// Makes two certificate authorities for each test and writes both to a temporary folder. A test
// chooses which file the settings name and which authority signs the server's certificate, so it
// can set the two against each other.
class WebViewTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "web_view_tls_XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so `pattern` holds the folder's real
    // name only after this call.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    authority_ = tls_test::MakeCertificate({"Zov Test CA", true}, authorityKey_.get(), nullptr,
                                           nullptr);
    otherAuthority_ = tls_test::MakeCertificate({"Zov Other CA", true}, otherAuthorityKey_.get(),
                                                nullptr, nullptr);
    ASSERT_TRUE(tls_test::WritePem(folder_ / "test-ca.pem", authority_.get()));
    ASSERT_TRUE(tls_test::WritePem(folder_ / "other-ca.pem", otherAuthority_.get()));
  }
  void TearDown() override {
    // The settings outlive the fixture. They are reset first, so that they no longer name a file
    // in the folder when it is removed.
    platform::ResetPlatformSettingsForTesting();
    fs::remove_all(folder_);
  }

  // Replaces the settings as a whole: everything but the bundle goes back to its default.
  static void TrustExtraBundle(const std::string& bundle) {
    platform::PlatformSettings settings;
    settings.extraCaBundle = bundle;
    platform::SetPlatformSettingsForTesting(settings);
  }

  // Each leaf is made for leafKey_, so a server presenting it must be given that key too.
  // `issuerKey` must belong to `issuer`. The certificate's first name stays the loopback address
  // whatever `altName` is, so between cases the alternative name alone decides which address it
  // covers.
  tls_test::Certificate Leaf(X509* issuer, EVP_PKEY* issuerKey, const std::string& altName) {
    return tls_test::MakeCertificate({"127.0.0.1", false, -3600, 86400, altName}, leafKey_.get(),
                                     issuer, issuerKey);
  }

  // A view of `client` that has loaded `url` until the first report.
  std::unique_ptr<platform::WebView> Open(const std::string& url, LoadRecorder& client) {
    platform::WebViewOptions options;
    options.parent = parent_.get();
    auto view = platform::WebView::Create(options, client);
    view->LoadUrl(url);
    // Any first report ends the wait, a failure as well as a finished load; later ones need the
    // main loop to run again.
    EXPECT_TRUE(platform::RunMainLoopUntil([&] { return !client.events.empty(); },
                                           std::chrono::seconds(60)));
    return view;
  }

  // What the view reports for the server's page, presenting a leaf of `issuer` for `altName`.
  std::vector<std::string> Load(X509* issuer, EVP_PKEY* issuerKey, const std::string& altName) {
    tls_test::Certificate leaf = Leaf(issuer, issuerKey, altName);
    tls_test::HttpsServer server(leaf.get(), leafKey_.get());
    LoadRecorder client;
    // The returned view is not kept, so it is destroyed at the end of this statement, before the
    // client, the server and the leaf it depends on. What is returned below is therefore what had
    // arrived by then.
    Open(server.Url(), client);
    return client.events;
  }

  fs::path folder_;
  tls_test::Key authorityKey_ = tls_test::MakeKey();
  tls_test::Key otherAuthorityKey_ = tls_test::MakeKey();
  tls_test::Key leafKey_ = tls_test::MakeKey();
  tls_test::Certificate authority_;
  tls_test::Certificate otherAuthority_;
  std::unique_ptr<platform::ParentView> parent_ = platform::ParentView::CreateOffscreen(400, 300);
};

TEST_F(WebViewTlsTest, OnlyAServerOfAnExtraAuthorityForItsOwnAddressLoads) {
  struct Case {
    const char* name;
    std::string bundle;  // the extra bundle in the settings, "" for none
    bool otherIssuer;    // the leaf comes from the authority outside the bundle
    std::string altName;
    bool loads;
  };
  const std::string trusted = folder_ / "test-ca.pem";
  // Each row after the first changes one condition of the row that loads, so a refusal can be put
  // down to that condition.
  const Case cases[] = {
      {"extra authority", trusted, false, "IP:127.0.0.1", true},
      {"no extra bundle", "", false, "IP:127.0.0.1", false},
      {"another authority", trusted, true, "IP:127.0.0.1", false},
      {"another address", trusted, false, "IP:10.1.2.3", false},
      {"bundle of another authority", folder_ / "other-ca.pem", false, "IP:127.0.0.1", false},
  };
  for (const Case& c : cases) {
    // Set before Load, which makes a new server and a new view for each case.
    TrustExtraBundle(c.bundle);
    const std::vector<std::string> events =
        c.otherIssuer ? Load(otherAuthority_.get(), otherAuthorityKey_.get(), c.altName)
                      : Load(authority_.get(), authorityKey_.get(), c.altName);
    // Exactly one report, which also makes front() below valid.
    ASSERT_EQ(events.size(), 1u) << c.name;
    if (c.loads) {
      // The server's port varies, so only the start is compared: rfind with position 0 finds the
      // text at the very beginning or not at all.
      EXPECT_EQ(events.front().rfind("loaded|https://127.0.0.1:", 0), 0u)
          << c.name << ": " << events.front();
    } else {
      // Cuts from the last "|", so "failed|U|-1202" leaves "|-1202" and the varying URL drops out.
      EXPECT_EQ(events.front().substr(events.front().rfind('|')),
                "|" + std::to_string(platform::kUrlErrorServerCertificateUntrusted))
          << c.name << ": " << events.front();
    }
  }
}

// A tunnel refused for want of credentials fails the page once: the error that ends the refused
// load comes after the 407 and is not reported again.
TEST_F(WebViewTlsTest, APageBehindAProxyThatAsksForCredentialsFailsOnce) {
  testing_support::AuthProxy proxy("proxy-user", "proxy-secret");
  // The view takes its proxy from the environment, so this must be set before the view is created.
  setenv("https_proxy", proxy.Url().c_str(), 1);
  // The server's certificate would be accepted, which leaves the proxy's refusal as the one reason
  // for the page to fail.
  TrustExtraBundle(folder_ / "test-ca.pem");
  tls_test::Certificate leaf = Leaf(authority_.get(), authorityKey_.get(), "IP:127.0.0.1");
  tls_test::HttpsServer server(leaf.get(), leafKey_.get());
  LoadRecorder client;
  auto view = Open(server.Url(), client);
  // back() in the wait below needs at least one event.
  ASSERT_FALSE(client.events.empty());
  // Once the refused load is over, the next page: what the refused one still reported comes
  // before it has loaded.
  ASSERT_TRUE(platform::RunMainLoopUntil(
      [&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(platform::WebViewWidget(*view))); },
      std::chrono::seconds(60)));
  // A data URL carries its own content, so it loads without the network while the proxy is still
  // set.
  const std::string next = "data:text/html,<p>next</p>";
  view->LoadUrl(next);
  EXPECT_TRUE(platform::RunMainLoopUntil([&] { return client.events.back() == "loaded|" + next; },
                                         std::chrono::seconds(60)));
  // The environment belongs to the whole process; left in place, the variable would send later
  // loads to a proxy that is gone.
  unsetenv("https_proxy");
  // Compares the complete list, so a second report of the refused load would show up as an extra
  // entry.
  EXPECT_EQ(client.events,
            (std::vector<std::string>{
                "failed|" + server.Url() + "|" +
                    std::to_string(platform::kUrlErrorCannotConnectToHost),
                "loaded|" + next}));
}

}  // namespace
