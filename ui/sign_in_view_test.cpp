// The sign-in views under a display. The identity view: the services emulator's sign-in page
// loads in a real web view, its form is sent, the redirect to the intercept address is caught
// before it is sent, and the installer's own user profile, over the identity library and a fake
// keychain, stores the device token. The type-3 window: https only, one view at a time.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/service_paths.h"
#include "emulator/services_emulator.h"
#include "identity/core/identity_settings.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/tesk_token_cache.h"
#include "installer/app/application_context.h"
#include "installer/workflow/workflow_types.h"
#include "signin/kor_wrapper.h"
#include "signin/user_profile.h"
#include "tests/support/fake_context.h"
#include "tests/support/fake_keychain.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/file_test_folder.h"
#include "ui/fake_app_controller.h"
#include "ui/html_view_proxy_manager.h"
#include "ui/html_view_test_fixture.h"
#include "ui/view_mediator_ui.h"

namespace {

// Every web view of the process's windows whose page begins with `prefix`.
void FindWebViews(GtkWidget* widget, const std::string& prefix, std::vector<WebKitWebView*>& out) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    if (uri != nullptr && std::string(uri).rfind(prefix, 0) == 0) {
      out.push_back(WEBKIT_WEB_VIEW(widget));
    }
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* at = children; at != nullptr; at = at->next) {
    FindWebViews(GTK_WIDGET(at->data), prefix, out);
  }
  g_list_free(children);
}

WebKitWebView* WebViewShowing(const std::string& prefix) {
  std::vector<WebKitWebView*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    FindWebViews(GTK_WIDGET(at->data), prefix, found);
  }
  g_list_free(windows);
  return found.size() == 1 ? found.front() : nullptr;
}

using zelvo::kor::internal::KorLibFactory;

// The recording host with the application context's user profile in place of its fake.
class ProfileHost : public fakes::FakeViewMediatorHost {
 public:
  using FakeViewMediatorHost::FakeViewMediatorHost;
  UserProfile& userProfile() override { return ApplicationContext::getInstance()->userProfile(); }
};

class SignInViewTest : public html_view_test::HtmlViewTest {
 protected:
  void SetUp() override {
    HtmlViewTest::SetUp();
    emulator::EmulatorOptions options;
    options.rootFolder = folder_.path();
    std::string error;
    emulator_ = emulator::ServicesEmulator::Start(options, error);
    ASSERT_TRUE(emulator_) << error;
  }
  void TearDown() override {
    if (contextMade_) {
      ApplicationContext::destroyInstance();
      ApplicationContext::setComponents({});
      zelvo::kor::internal::ClearTokenMaps();
      KorLibFactory::SetKeychainOpenerForTesting({});
    }
    HtmlViewTest::TearDown();
  }

  // An application context of recording fakes whose user profile is the installer's own, made
  // as the program makes it, over the emulator's services and `keychain_`.
  signin::UserProfile& StartUserProfile() {
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    const std::string base = emulator_->BaseUrl();
    std::string secret;
    EXPECT_TRUE(emulator::FindClientSecret(emulator_->services(), kInstallerClient, secret));
    settings.services = {{"identity.production", base},
                         {"delegation.production", base},
                         {"logUpload.production", base},
                         {"healthCheck.server", base},
                         {"installer.clientSecret.production", secret}};
    platform::SetPlatformSettingsForTesting(settings);
    KorLibFactory::SetKeychainOpenerForTesting([this] { return keychain_.Open(); });

    const std::string bundle = folder_.path() + "/Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    ContextComponents components = neighbours_.components(bundle);
    components.userProfile = [] {
      return std::make_unique<signin::UserProfile>(
          std::make_unique<signin::KORWrapper>(signin::MakeContextKORWrapperHost()));
    };
    ApplicationContext::setComponents(std::move(components));
    contextMade_ = true;
    auto& profile =
        dynamic_cast<signin::UserProfile&>(ApplicationContext::getInstance()->userProfile());
    profile.initialize("");
    EXPECT_TRUE(profile.isKORInitialized());
    return profile;
  }

  static constexpr char kInstallerClient[] = "OrvaneInstaller_v1_0";
  const testing_support::ScopedEnvironment production_{"KOR_ENVIRONMENT", "PROD"};
  // No proxy of the environment reaches the emulator.
  const testing_support::ScopedEnvironment httpProxy_{"http_proxy", nullptr};
  const testing_support::ScopedEnvironment httpProxyUpper_{"HTTP_PROXY", nullptr};
  testing_support::FakeKeychain keychain_;
  fakes::FakeNeighbours neighbours_;
  bool contextMade_ = false;
  std::unique_ptr<emulator::ServicesEmulator> emulator_;
};

TEST_F(SignInViewTest, TheIdentityServicesRedirectCompletesTheSignInAndTheTokenIsStored) {
  signin::UserProfile& profile = StartUserProfile();
  fakes::CallJournal journal;
  auto owned = std::make_unique<ProfileHost>(journal);
  ProfileHost& host = *owned;
  // The identity library's redirect address, as the program's host reads it.
  host.interceptAddress = zelvo::kor::internal::GetIdentitySettings().redirectBaseUrl;
  const emulator::ServicesConfiguration& services = emulator_->services();
  ASSERT_EQ(host.interceptAddress, services.interceptUrl);
  ViewMediatorUI view(std::move(owned), 0, nullptr);
  view.createHTMLViews(parent_.get(), WritePage("index.html", "<html><body></body></html>"));

  view.showSignInView();
  ASSERT_TRUE(WaitFor([&] { return host.screen == LUMO_SCREEN; }));
  const std::string signInPage = emulator_->BaseUrl() + emulator::kAuthorizePath;
  WebKitWebView* identity = WebViewShowing(signInPage);
  ASSERT_NE(identity, nullptr);
  const std::string send = "document.querySelector('input[name=password]').value = '" +
                           services.account.password + "'; document.forms[0].submit();";
  webkit_web_view_evaluate_javascript(identity, send.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);

  ASSERT_TRUE(WaitFor([&] { return host.state == SIGNIN_COMPLETE; }));
  EXPECT_EQ(host.screen, SPINNER_AFTER_LUMO_SCREEN);
  const std::string deviceToken = profile.deviceToken();
  ASSERT_FALSE(deviceToken.empty());
  // Caught as a navigation, not reported as a load that failed to reach the intercept's host.
  for (const auto& record : logTarget_.Records()) {
    EXPECT_EQ(record.message.find("Error in tesk html"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find(deviceToken), std::string::npos) << record.message;
  }

  // The workflow's next step: the identity service takes the token, the keychain keeps it and
  // the profile is the signed-in user's.
  const UserProfile::DeviceTokenResult stored = profile.storeDeviceTokenAndGetUserProfile();
  EXPECT_EQ(stored.status, 0) << stored.error;
  EXPECT_EQ(profile.email(), services.account.email);
  EXPECT_EQ(keychain_.items.count({"Zelvo User Info", "User DT"}), 1u);
}

TEST_F(SignInViewTest, TheType3WindowRefusesAPageOverClearText) {
  fakes::CallJournal journal;
  auto owned = std::make_unique<fakes::FakeViewMediatorHost>(journal);
  fakes::FakeViewMediatorHost& host = *owned;
  host.interceptAddress = emulator_->services().interceptUrl;
  ViewMediatorUI view(std::move(owned), 0, nullptr);
  ui_test::FakeAppController app(journal);
  app.type3Parent = parent_.get();
  view.setAppController(&app);

  view.showTeskType3Window(emulator_->BaseUrl() + "/organisation", "Sign in");
  const std::string alert = "Workflow::showErrorAlert(ovi.error.tesk.insecureUrl|2|-1022|";
  ASSERT_TRUE(WaitFor([&] { return !journal.entriesStartingWith(alert).empty(); }));
  EXPECT_TRUE(view.showSSOInfo());
  EXPECT_EQ(host.state, START_SIGNIN_WORKFLOW);
  EXPECT_FALSE(journal.contains("App::showTeskType3Window()"));
  view.setAppController(nullptr);
}

TEST_F(SignInViewTest, AnEarlierType3ViewGoesBeforeTheNextIsMade) {
  fakes::CallJournal journal;
  ViewMediatorUI view(std::make_unique<fakes::FakeViewMediatorHost>(journal), 0, nullptr);
  ui_test::FakeAppController app(journal);
  app.type3Parent = parent_.get();
  view.setAppController(&app);
  const auto liveViews = [] {
    return HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->getWebViewInstances();
  };

  view.showTeskType3Window("https://org.invalid/first", "Sign in");
  const std::vector<platform::WebView*> first = liveViews();
  ASSERT_EQ(first.size(), 1u);
  view.showTeskType3Window("https://org.invalid/second", "Sign in");
  // Only the new view is known: the earlier one left the set before it went.
  const std::vector<platform::WebView*> second = liveViews();
  ASSERT_EQ(second.size(), 1u);
  view.setAppController(nullptr);
}

}  // namespace
