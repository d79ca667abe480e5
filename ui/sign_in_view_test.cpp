// A sign-in through the identity view under a display: the services emulator's sign-in page
// loads in a real web view, its form is sent, and the redirect to the intercept address, caught
// before it is sent, completes the sign-in. The user profile is the recording fake.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "emulator/service_paths.h"
#include "emulator/services_emulator.h"
#include "installer/workflow/workflow_types.h"
#include "tests/support/fake_view_mediator_host.h"
#include "ui/fake_app_controller.h"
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

  std::unique_ptr<emulator::ServicesEmulator> emulator_;
};

TEST_F(SignInViewTest, TheIdentityServicesRedirectCompletesTheSignIn) {
  fakes::CallJournal journal;
  auto owned = std::make_unique<fakes::FakeViewMediatorHost>(journal);
  fakes::FakeViewMediatorHost& host = *owned;
  const emulator::ServicesConfiguration& services = emulator_->services();
  host.interceptAddress = services.interceptUrl;
  const std::string signInPage = emulator_->BaseUrl() + emulator::kAuthorizePath;
  host.profile.lumoUrl = signInPage + "?client_id=" + services.clients.front().id +
                         "&response_type=device&device_id=test-device";
  ViewMediatorUI view(std::move(owned), 0, nullptr);
  view.createHTMLViews(parent_.get(), WritePage("index.html", "<html><body></body></html>"));

  view.showSignInView();
  ASSERT_TRUE(WaitFor([&] { return host.screen == LUMO_SCREEN; }));
  WebKitWebView* identity = WebViewShowing(signInPage);
  ASSERT_NE(identity, nullptr);
  const std::string send = "document.querySelector('input[name=password]').value = '" +
                           services.account.password + "'; document.forms[0].submit();";
  webkit_web_view_evaluate_javascript(identity, send.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);

  ASSERT_TRUE(WaitFor([&] { return host.state == SIGNIN_COMPLETE; }));
  const std::vector<std::string> stored =
      journal.entriesStartingWith("UserProfile::setDeviceToken(");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_GT(stored.front().size(), std::string("UserProfile::setDeviceToken()").size());
  EXPECT_EQ(host.screen, SPINNER_AFTER_LUMO_SCREEN);
  // Caught as a navigation, not reported as a load that failed to reach the intercept's host.
  for (const auto& record : logTarget_.Records()) {
    EXPECT_EQ(record.message.find("Error in tesk html"), std::string::npos) << record.message;
  }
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

}  // namespace
