// The sign-in watcher of the UI view mediator over a recording host and a fake application
// delegate; the waiting calls run inline. No display, no web view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "foundation/text/string_utils.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_types.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"
#include "ui/fake_app_controller.h"
#include "ui/sign_in_redirect.h"
#include "ui/view_mediator_ui.h"

namespace {

using fakes::StateText;

constexpr char kIntercept[] = "https://signin-intercept.invalid";
constexpr char kSub[] = "Elevation+SSO+PII";

// Both directions run the work at once on the calling thread, so everything a call sets off,
// nested steps included, is in the journal when that call returns, and in a fixed order.
class InlineSignInRunner : public SignInRunner {
 public:
  void runOffMain(std::function<void()> work) override { work(); }
  void postToMain(std::function<void()> result) override { result(); }
};

// Records the identity view's loads and the type-3 window instead of making web views, and
// opens the views' callbacks to the tests.
class SignInViewMediator : public ViewMediatorUI {
 public:
  // The host goes to the mediator, while the journal is only referred to and has to outlive this
  // object.
  SignInViewMediator(std::unique_ptr<ViewMediatorHost> host, fakes::CallJournal& journal)
      : ViewMediatorUI(std::move(host), 0, nullptr, std::make_unique<InlineSignInRunner>()),
        journal_(journal) {}

  using ViewMediatorUI::OnTeskError;
  using ViewMediatorUI::OnTeskLoadComplete;
  using ViewMediatorUI::OnTeskType3Error;
  using ViewMediatorUI::OnTeskWarning;

  void showTeskType3Window(const std::string& url, const std::string& title) override {
    journal_.add("type3(" + url + "|" + title + ")");
  }

 protected:
  // Called by the base class for each address the identity view is to show, so "load(" entries are
  // the full list of pages it was sent to.
  void loadSignInPage(const std::string& url) override { journal_.add("load(" + url + ")"); }

 private:
  fakes::CallJournal& journal_;
};

std::string Encoded(std::string text) {
  StringUtils::utilURLEncode(text);
  return text;
}

class SignInWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fatal if it fails: with no target attached, the checks that something was not logged would
    // pass without proving anything.
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&log_));
    SetInstallerLogger(&logger_);
    Make();
  }
  void TearDown() override {
    // Taken down in reverse: the mediator goes first, as it may still log, then the logger is
    // unset, and only then is the target removed.
    view_.reset();
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&log_);
  }

  // Gives a fresh mediator, host and journal, so flags such as web sign-on or the error state
  // don't carry over. The log target isn't cleared and keeps the records of earlier mediators.
  void Make() {
    // The old mediator goes before the journal is emptied, so nothing its host might write while
    // being destroyed shows up in the next case.
    view_.reset();
    journal_.clear();
    auto host = std::make_unique<fakes::FakeViewMediatorHost>(journal_);
    // host_ is renewed on each call; a pointer kept from before Make() would refer to a destroyed
    // host.
    host_ = host.get();
    host_->interceptAddress = kIntercept;
    // With these defaults an embedded sign-in has a page to load and a code exchange succeeds; a
    // test changes only what it wants to fail.
    host_->profile.lumoUrl = "https://ids.example/signin";
    host_->profile.authCodeExchangeSucceeds = true;
    view_ = std::make_unique<SignInViewMediator>(std::move(host), journal_);
    view_->setAppController(&app_);
  }

  // Whether the journal holds `expected` in this order, other entries between them allowed.
  ::testing::AssertionResult InOrder(const std::vector<std::string>& expected) {
    const std::vector<std::string> entries = journal_.entries();
    // One pass is enough: each entry is compared only with the next expected one, so `at` counts
    // how many were found in order. An empty list succeeds whatever the journal holds.
    size_t at = 0;
    for (const std::string& entry : entries) {
      if (at < expected.size() && entry == expected[at]) ++at;
    }
    if (at == expected.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& entry : entries) all += "\n  " + entry;
    return ::testing::AssertionFailure() << "missing " << expected[at] << " in" << all;
  }

  bool Logged(const std::string& text) const {
    for (const auto& record : log_.Records()) {
      if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The journal is declared before the controller and the mediator because both refer to it, and
  // so it is destroyed after them.
  file_test::ScopedTestHost testHost_;
  fakes::CallJournal journal_;
  ui_test::FakeAppController app_{journal_};
  fakes::FakeViewMediatorHost* host_ = nullptr;
  std::unique_ptr<SignInViewMediator> view_;
  testing_support::RecordingLogTarget log_{"SignInWatcherTest"};
  tarvo::Logger logger_{"SignInWatcherTest"};
};

TEST_F(SignInWatcherTest, AddressesTheIdentityViewLoads) {
  const std::string I = kIntercept;
  const std::string errorUrl = I + "/?error=access_denied&error_description=no";
  struct Case {
    std::string name;
    // Runs on the new host and mediator just before the load, for cases that need a flag or a
    // failing call.
    std::function<void(fakes::FakeViewMediatorHost&, ViewMediatorUI&)> setUp;
    std::string url;
    bool fromError;
    bool handled;
    std::vector<std::string> inOrder;
    // These are prefixes, not whole entries: "ETS::" rules out every service event, and an empty
    // list rules out nothing.
    std::vector<std::string> absent;
  };
  auto none = [](fakes::FakeViewMediatorHost&, ViewMediatorUI&) {};
  // A token or code ends at the next "&", whereas an error value keeps the rest of the path, so
  // "access_denied&error_description=no" is expected in one piece. The type-3 title after the "|"
  // is empty because the localized text is empty in this setup. "delegation end" must not ask for
  // the sign-in address again, while the variant without an internal address must.
  const Case cases[] = {
      {"device token cut at &", none, I + "/?device_token=tok123&state=x", true, true,
       {"UserProfile::setDeviceToken(tok123)", "App::showMainView()", "Workflow::setCurrentScreen(7)",
        "Workflow::setCurrentState(" + StateText(SIGNIN_COMPLETE) + ")"},
       {}},
      {"device token wins over code", none, I + "/?code=c1&device_token=tok9", false, true,
       {"UserProfile::setDeviceToken(tok9)"},
       {"UserProfile::getDeviceTokenFromAuthCode(c1)"}},
      {"code exchanged", none, I + "/?code=abc&state=1", true, true,
       {"App::showMainView()", "Window::Present()", "Workflow::setCurrentScreen(9)",
        "UserProfile::getDeviceTokenFromAuthCode(abc)",
        std::string("Ingest::sendEvent(|") + kSub + "|success|device-token-from-auth-code||{})",
        "Workflow::setCurrentState(" + StateText(SIGNIN_COMPLETE) + ")"},
       {}},
      {"code not exchanged",
       [](fakes::FakeViewMediatorHost& h, ViewMediatorUI& v) {
         // The failed exchange must end in the network error and must not reach the completed
         // state.
         h.profile.authCodeExchangeSucceeds = false;
         v.setShowSSOInfo(true);
       },
       I + "/?code=abc", true, true,
       {"UserProfile::getDeviceTokenFromAuthCode(abc)",
        "ETS::sendServiceEvent(wur-webSSO-fetchTokenFromCode-failed)",
        std::string("Ingest::sendErrorEvent(wur-webSSO-fetchTokenFromCode-failed|") + kSub +
            "|device-token-from-auth-code|0|nev|device-token-from-code-failed|0|{})",
        "Workflow::handleNetworkError()"},
       {"Workflow::setCurrentState(" + StateText(SIGNIN_COMPLETE) + ")"}},
      {"error value not cut at &", none, errorUrl, true, true,
       {"ETS::sendServiceEventWithParams(wur-LUMO-error|{errorParamValue=access_denied&error_"
        "description=no;})",
        std::string("Ingest::sendErrorEvent(wur-LUMO-error|") + kSub +
            "|signin|0|nev|access_denied&error_description=no|0|{event.value=lumo;ovi.loaded_url=" +
            Encoded(errorUrl) + ";})",
        "Workflow::setCurrentState(" + StateText(START_SIGNIN_WORKFLOW) + ")",
        "Window::Present()"},
       {}},
      {"error during web sign-on falls back",
       [](fakes::FakeViewMediatorHost&, ViewMediatorUI& v) { v.setShowSSOInfo(true); }, errorUrl,
       true, true,
       {"ETS::sendServiceEventWithParams(wur-webSSO-switchToLUMO|{errorParamValue=access_denied&"
        "error_description=no;})",
        std::string("Ingest::sendErrorEvent(wur-webSSO-switchToLUMO|") + kSub +
            "|signin|0|nev|access_denied&error_description=no|0|{ovi.loaded_url=" +
            Encoded(errorUrl) + ";})",
        "Workflow::setCurrentState(" + StateText(START_SIGNIN_WORKFLOW) + ")"},
       {}},
      {"favicon", none, I + "/favicon.ico", true, false, {}, {"ETS::", "Ingest::"}},
      {"unidentified redirect", none, I + "/elsewhere", true, false,
       {"ETS::sendServiceEventWithParams(wur-unidentified-tarvo-redirect|{loadedUrl=" +
        Encoded(I + "/elsewhere") + ";})"},
       {}},
      {"type-3 hand-over", none,
       I + "/type3?redirect_uri=https%3A%2F%2Forg.example%2Flogin%3Fa%3D1%26b%3D2", true, true,
       {"App::showMainView()", "Workflow::setCurrentScreen(5)",
        "type3(https://org.example/login?a=1&b=2|)",
        "Workflow::setCurrentState(" + StateText(SHOWING_TYPE3_SIGNIN_SCREEN) + ")"},
       {}},
      {"delegation start", none,
       I + "/delegation_start?internal_url=https%3A%2F%2Fids.example%2Fin&external_url=https%3A%"
           "2F%2Fsocial.example%2Fout",
       true, true,
       {"ETS::sendServiceEvent(wur-lumo-social-start)",
        std::string("Ingest::sendEvent(wur-lumo-social-start|") + kSub +
            "|load-start|lumo-page|social-lumo|{})",
        "load(https://ids.example/in)", "openURLInDefaultBrowser(https://social.example/out|0)"},
       {}},
      {"delegation start to no web page", none,
       I + "/delegation_start?internal_url=https%3A%2F%2Fids.example%2Fin&external_url=file%3A%2F%"
           "2F%2Fetc%2Fpasswd",
       true, true, {"load(https://ids.example/in)"}, {"openURLInDefaultBrowser("}},
      {"delegation end", none, I + "/delegation_end?internal_url=https%3A%2F%2Fids.example%2Fback",
       true, true,
       {"ETS::sendServiceEvent(wur-lumo-social-end)",
        std::string("Ingest::sendEvent(wur-lumo-social-end|") + kSub +
            "|load-end|lumo-page|social-lumo|{})",
        "load(https://ids.example/back)", "App::showMainView()", "Window::Present()"},
       {"UserProfile::getLUMOUrl()"}},
      {"delegation end starts over", none, I + "/delegation_end", true, true,
       {"ETS::sendServiceEvent(wur-lumo-social-end)", "UserProfile::getLUMOUrl()",
        "load(https://ids.example/signin)", "Window::Present()"},
       {}},
      {"delegation error", none, I + "/delegation_error", true, true,
       {"ETS::sendServiceEvent(wur-lumo-social-error)",
        std::string("Ingest::sendErrorEvent(wur-lumo-social-error|") + kSub +
            "|signin|0|nev|lumo-social-error|0|{})",
        "Workflow::showErrorAlert(ovi.error.tesk.socialSignIn|2||)",
        "Workflow::setCurrentState(" + StateText(START_SIGNIN_WORKFLOW) + ")",
        "Window::Present()"},
       {}},
      {"sign-in page loaded", none, "https://ids.example/signin", false, false,
       {"Workflow::setCurrentScreen(4)", "ETS::sendServiceEvent(wur-lumo-load-end)",
        std::string("Ingest::sendEvent(wur-lumo-load-end|") + kSub + "|load-end|lumo-page|lumo|{})",
        "App::showTeskView()"},
       {}},
      {"sign-in page loaded behind the quit confirmation",
       [](fakes::FakeViewMediatorHost& h, ViewMediatorUI&) { h.quitConfirmationShown = true; },
       "https://ids.example/signin", false, false,
       {"Workflow::setCurrentScreen(4)", "ETS::sendServiceEvent(wur-lumo-load-end)"},
       {"App::showTeskView()"}},
      {"another page failing", none, "https://ids.example/signin", true, false, {},
       {"Workflow::", "ETS::", "App::"}},
  };
  // Addresses that only look like the intercept are sign-in pages like any other.
  const std::string lookAlikes[] = {
      "https://signin-intercept.invalid.example.net/?device_token=X",
      "https://signin-intercept.invalid@evil.example/?device_token=X",
      "http://signin-intercept.invalid/?device_token=X",
      "https://signin-intercept.invalid:8443/?device_token=X",
      "https://evil.example/https://signin-intercept.invalid/?device_token=X",
  };
  // Copied into a vector so that the look-alikes can be added with names made at run time.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Each one differs in a single part: a longer host name, the intercept host as the user name
  // before "@", http in place of https, another port, or the intercept address inside the path of
  // another host.
  for (const std::string& url : lookAlikes) {
    // Handled as an ordinary page, a look-alike moves on to the sign-in screen and its token must
    // not be stored.
    all.push_back({"look-alike " + url, none, url, false, false,
                   {"Workflow::setCurrentScreen(4)"}, {"UserProfile::setDeviceToken("}});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // Make() has to come before setUp, which would otherwise change a host and mediator that are
    // about to be replaced.
    Make();
    c.setUp(*host_, *view_);
    EXPECT_EQ(view_->handleLoadComplete(c.url, c.fromError), c.handled);
    EXPECT_TRUE(InOrder(c.inOrder));
    for (const std::string& prefix : c.absent) {
      EXPECT_TRUE(journal_.entriesStartingWith(prefix).empty()) << prefix;
    }
  }
}

TEST_F(SignInWatcherTest, FlagsTheFinalRedirectSets) {
  view_->setShowSSOInfo(true);
  view_->handleLoadComplete(std::string(kIntercept) + "/?code=abc", true);
  EXPECT_TRUE(view_->showSSOInfo());  // exchanged: web sign-on stays
  host_->profile.authCodeExchangeSucceeds = false;
  // Web sign-on is still on from the first exchange, so it is the failed exchange that switches it
  // off.
  view_->handleLoadComplete(std::string(kIntercept) + "/?code=abc", true);
  EXPECT_FALSE(view_->showSSOInfo());
  view_->handleLoadComplete(std::string(kIntercept) + "/delegation_start?internal_url=x", true);
  // The flag is raised by the start of a delegation alone; no page has to come back for it.
  EXPECT_TRUE(view_->socialSignIn());
}

TEST_F(SignInWatcherTest, AnErrorOfTheIdentityViewIgnoresItsLoadsUntilTheNextSignIn) {
  const std::string redirect = std::string(kIntercept) + "/?device_token=tok";
  // The redirect itself arrives as a failed load and is taken.
  SignInViewMediator::OnTeskError(2, redirect, -999, view_.get());
  EXPECT_EQ(journal_.count("UserProfile::setDeviceToken(tok)"), 1u);
  EXPECT_TRUE(journal_.entriesStartingWith("Workflow::handleNetworkError(").empty());

  // Another address failing is a real error: it is passed on with its address and puts the view
  // into its error state.
  SignInViewMediator::OnTeskError(2, "https://ids.example/signin", -1001, view_.get());
  EXPECT_TRUE(journal_.contains("Workflow::handleNetworkError(https://ids.example/signin)"));
  // Emptied so that the token stored above doesn't count in the checks that follow.
  journal_.clear();
  SignInViewMediator::OnTeskLoadComplete(redirect, view_.get());
  // The redirect is the second of the two addresses here. Both this call and the plain load before
  // it carry a good token, and both have to be ignored.
  SignInViewMediator::OnTeskWarning(2, "https://ids.example/signin", redirect, -999, view_.get());
  EXPECT_TRUE(journal_.entriesStartingWith("UserProfile::setDeviceToken(").empty());
  // The log line shows that the loads were dropped because of the error state and not for another
  // reason.
  EXPECT_TRUE(Logged("Ignoring handleLoadComplete as tesk html view is in error state"));

  // A new sign-in clears the error state, so the same warning that was ignored before now stores
  // the token.
  view_->showSignInView();
  SignInViewMediator::OnTeskWarning(2, "https://ids.example/signin", redirect, -999, view_.get());
  EXPECT_EQ(journal_.count("UserProfile::setDeviceToken(tok)"), 1u);

  // A host that cannot be reached asks for proxy credentials and signs in again.
  Make();
  SignInViewMediator::OnTeskError(1, "https://ids.example/signin", -1004, view_.get());
  EXPECT_TRUE(InOrder({"Workflow::handleError(212|1)",
                       "Workflow::setCurrentState(" + StateText(START_SIGNIN_WORKFLOW) + ")"}));
  // Kind 0 is no error of the view.
  Make();
  // If this counted as an error, the load after it would be ignored and no token would be stored.
  SignInViewMediator::OnTeskError(0, "https://ids.example/signin", 0, view_.get());
  view_->handleLoadComplete(redirect, true);
  EXPECT_EQ(journal_.count("UserProfile::setDeviceToken(tok)"), 1u);
}

TEST_F(SignInWatcherTest, ShowingTheSignInView) {
  view_->showSignInView();
  // The main view comes up before the address is asked for, so the user isn't left without a
  // window while that call waits.
  EXPECT_TRUE(InOrder({"App::showMainView()", "UserProfile::getLUMOUrl()",
                       "Workflow::setCurrentScreen(3)", "ETS::sendServiceEvent(wur-lumo-load-start)",
                       std::string("Ingest::sendEvent(wur-lumo-load-start|") + kSub +
                           "|load-start|lumo-page|lumo|{})",
                       "load(https://ids.example/signin)"}));

  Make();
  // An empty address has to end in the error, with nothing loaded into the view.
  host_->profile.lumoUrl = "";
  view_->showSignInView();
  EXPECT_TRUE(journal_.contains("Workflow::handleNetworkError(getLUMOUrl failed)"));
  EXPECT_TRUE(journal_.entriesStartingWith("load(").empty());

  // Web single sign-on: the delegation page in the browser, its partner in the view.
  Make();
  host_->profile.webSSOInternalUrl = "https://ids.example/poll";
  host_->profile.webSSOExternalUrl = "https://ids.example/delegate";
  // The fake notes the browser as the first part of its entry, which shows that the configured one
  // was used.
  host_->webSSO.configuredBrowser = "firefox";
  view_->setShowSSOInfo(true);
  view_->showSignInView();
  // The success event and the internal page come after the browser call, since they depend on its
  // having opened.
  EXPECT_TRUE(InOrder({"Workflow::setCurrentScreen(8)", "UserProfile::getWebSSOUrls()",
                       "WebSSOBrowser::openUrlInExternalBrowser(firefox|https://ids.example/delegate)",
                       std::string("Ingest::sendEvent(|") + kSub + "|success|sso-urls||{})",
                       "load(https://ids.example/poll)"}));
  EXPECT_TRUE(view_->showSSOInfo());

  // The browser does not open: the embedded sign-in instead.
  Make();
  host_->profile.webSSOInternalUrl = "https://ids.example/poll";
  host_->profile.webSSOExternalUrl = "https://ids.example/delegate";
  // The addresses are there but the browser refuses, so the same call goes on to the embedded page
  // and no second attempt is needed.
  host_->webSSO.opens = false;
  view_->setShowSSOInfo(true);
  view_->showSignInView();
  EXPECT_TRUE(InOrder({"UserProfile::getWebSSOUrls()", "load(https://ids.example/signin)"}));
  EXPECT_FALSE(view_->showSSOInfo());

  // No delegation addresses: the network error, single sign-on off.
  Make();
  // Neither address is set, so fetching them fails. Unlike a browser that doesn't open, this
  // doesn't fall back within the same call: nothing is loaded although an embedded address exists.
  view_->setShowSSOInfo(true);
  view_->showSignInView();
  EXPECT_TRUE(InOrder({"ETS::sendServiceEvent(wur-webSSO-getUrls-failed)",
                       std::string("Ingest::sendErrorEvent(wur-webSSO-getUrls-failed|") + kSub +
                           "|sso-urls|0|nev|get-urls-failed|0|{})",
                       "Workflow::handleNetworkError()"}));
  EXPECT_FALSE(view_->showSSOInfo());
  EXPECT_TRUE(journal_.entriesStartingWith("load(").empty());
}

TEST_F(SignInWatcherTest, TheType3Window) {
  const std::string page = "https://org.example/login";
  view_->handleTeskType3LoadComplete(page);
  // An ordinary page of the organisation switches the view mode to 2, and the redirect that ends
  // the sign-in sets it back to 0.
  EXPECT_EQ(view_->viewMode(), 2);
  // The intercept host is only the start of a longer host name here, so its token is ignored.
  view_->handleTeskType3LoadComplete("https://signin-intercept.invalid.evil/?device_token=X");
  EXPECT_TRUE(journal_.entriesStartingWith("UserProfile::setDeviceToken(").empty());

  view_->handleTeskType3LoadComplete(std::string(kIntercept) + "/?device_token=T3&x=1");
  EXPECT_EQ(view_->viewMode(), 0);
  // The value is cut at "&" as in the identity view, but the screen is 6 here, where the same
  // redirect in the identity view sets 7.
  EXPECT_TRUE(InOrder({"UserProfile::setDeviceToken(T3)", "App::showMainView()",
                       "Workflow::setCurrentScreen(6)",
                       "Workflow::setCurrentState(" + StateText(SIGNIN_COMPLETE) + ")"}));

  struct Case {
    int kind;
    int code;
    std::vector<std::string> inOrder;
    // Whether the window ends up in its error state, which the test finds out by sending it a good
    // redirect afterwards.
    bool inError;
    bool sso;
  };
  const std::string restart = "Workflow::setCurrentState(" + StateText(START_SIGNIN_WORKFLOW) + ")";
  const std::string insecure = "Workflow::showErrorAlert(ovi.error.tesk.insecureUrl|2|";
  // Kind 0 and code 401 must leave no trace at all. The other rows put the window into error, but
  // only the two insecure-address codes switch web sign-on on, so that the restarted sign-in goes
  // through the browser.
  const Case cases[] = {
      {0, 0, {}, false, false},
      {2, 401, {}, false, false},
      {2, 500, {"Workflow::handleNetworkError(" + page + ")"}, true, false},
      {1, -1004, {"Workflow::handleError(212|1)", restart}, true, false},
      {2, -1202, {insecure + "-1202|https://org.example)", restart}, true, true},
      {2, -1022, {insecure + "-1022|https://org.example)", restart}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.code));
    Make();
    SignInViewMediator::OnTeskType3Error(c.kind, page, c.code, view_.get());
    EXPECT_TRUE(InOrder(c.inOrder));
    // InOrder accepts anything for an empty list, so the rows that expect nothing need this
    // stricter check.
    if (c.inOrder.empty()) {
      EXPECT_TRUE(journal_.entries().empty());
    }
    EXPECT_EQ(view_->showSSOInfo(), c.sso);
    // A view in error ignores its later loads.
    view_->handleTeskType3LoadComplete(std::string(kIntercept) + "/?device_token=T3");
    // The token is stored exactly when the window isn't in error, so an empty result has to match
    // inError.
    EXPECT_EQ(journal_.entriesStartingWith("UserProfile::setDeviceToken(").empty(), c.inError);
  }
}

TEST_F(SignInWatcherTest, TokensAndCodesReachNoLogLine) {
  const std::string I = kIntercept;
  // The secrets go through the different ways an address can arrive: a token, a code ended by "#",
  // a redirect on an unexpected path, and the type-3 window.
  view_->handleLoadComplete(I + "/?device_token=SECRET-TOKEN&a=1", true);
  view_->handleLoadComplete(I + "/?code=SECRET-CODE#x", true);
  view_->handleLoadComplete(I + "/elsewhere?code=SECRET-CODE", true);
  view_->handleTeskType3LoadComplete(I + "/?device_token=SECRET-TOKEN");
  // The second half needs a mediator in a fresh state; the log records so far are kept and are
  // checked below with the new ones.
  Make();
  SignInViewMediator::OnTeskWarning(2, "https://ids.example/?code=SECRET-CODE",
                                    I + "/?device_token=SECRET-TOKEN", -999, view_.get());
  SignInViewMediator::OnTeskError(2, I + "/?device_token=SECRET-TOKEN", -999, view_.get());
  // A failing page outside the intercept address can carry a code as well, and its error is logged
  // too.
  SignInViewMediator::OnTeskType3Error(2, "https://org.example/?code=SECRET-CODE", 500,
                                       view_.get());
  // Shows that the address was logged with only the value taken out, so the check below can't pass
  // merely because nothing was recorded.
  EXPECT_TRUE(Logged("handleLoadComplete: " + I + "/?device_token=&a=1"));
  // The common start of both secrets, so one search covers tokens and codes in every record of the
  // test.
  EXPECT_FALSE(Logged("SECRET"));
}

TEST(SignInRedirectTest, LoggableAddressesLeaveOutTokensAndCodes) {
  struct Case {
    const char* url;
    const char* loggable;
  };
  // Case is spelled out in each entry because the loop can't work out a type from bare braces.
  for (const Case& c : {
           // The names stay and only the values go, each up to the next "&", "#" or the end. The
           // third row has two codes around a token, so stopping after the first match would fail
           // it.
           Case{"https://i/?device_token=abc&x=1", "https://i/?device_token=&x=1"},
           Case{"https://i/?x=1&code=abc#frag", "https://i/?x=1&code=#frag"},
           Case{"https://i/?code=a&device_token=b&code=c", "https://i/?code=&device_token=&code="},
           Case{"https://i/path", "https://i/path"},
       }) {
    EXPECT_EQ(sign_in_redirect::Loggable(c.url), c.loggable);
  }
}

}  // namespace
