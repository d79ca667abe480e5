/*
 * Loads pages through a local authenticating proxy and checks both ends: the callbacks the view
 * reports and the requests that the proxy and the server receive. Load creates the view with given
 * credentials and waits for the outcome, which the tests then read from the recorder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/support/auth_proxy.h"
#include "ui/html_view_proxy_manager.h"
#include "ui/html_view_test_fixture.h"

namespace html_view_test {
namespace {

// The web views reach the pages through an authenticating proxy named by the environment.
class HtmlViewProxyTest : public HtmlViewTest {
 protected:
  void SetUp() override {
    HtmlViewTest::SetUp();
    setenv("http_proxy", proxy_.Url().c_str(), 1);
    // An exclusion list inherited from the environment could send the requests past the proxy, so
    // both spellings are cleared.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    server_.Script("GET", "/page", Html("through the proxy"));
  }
  void TearDown() override {
    unsetenv("http_proxy");
    HtmlViewTest::TearDown();
  }

  // Loads the page with these credentials; waits until it has loaded or failed.
  void Load(const std::string& path, const std::string& user, const std::string& password) {
    HTMLViewConfig config = RecordingConfig();
    config.proxyUserName = user;
    config.proxyPassword = password;
    // Created without a URL, so this result covers only the making of the view; the load starts
    // with setUrl.
    ASSERT_TRUE(view_.create(config));
    url_ = server_.BaseUrl() + path;
    ASSERT_TRUE(view_.setUrl(url_));
    ASSERT_TRUE(
        WaitFor([&] { return recorder_.HasPrefix("loaded|") || recorder_.HasPrefix("error|"); }));
  }

  testing_support::AuthProxy proxy_{"proxy-user", "proxy-secret"};
  HTMLView view_;
  std::string url_;
};

TEST_F(HtmlViewProxyTest, AProxyChallengeIsAnsweredWithTheStoredCredentials) {
  Load("/page", "proxy-user", "proxy-secret");
  EXPECT_EQ((std::vector<std::string>{"loaded|" + url_}), recorder_.entries());
  EXPECT_GE(proxy_.AuthorizedCount(), 1u);
  EXPECT_EQ(1u, server_.RequestCount("/page"));
}

// The 401 comes from the site, not the proxy. It must reach the page's error callback as an HTTP
// status, with neither authorization header seen by the server.
TEST_F(HtmlViewProxyTest, AnOriginServersChallengeIsNotAnsweredWithThem) {
  server_.Script(
      "GET", "/private",
      {.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"site\""}}, .body = "no"});
  Load("/private", "proxy-user", "proxy-secret");
  EXPECT_TRUE(recorder_.Has("error|2|" + url_ + "|401"));
  ASSERT_EQ(1u, server_.RequestCount("/private"));
  EXPECT_EQ("", server_.Requests().back().Header("Authorization"));
  EXPECT_EQ("", server_.Requests().back().Header("Proxy-Authorization"));
}

TEST_F(HtmlViewProxyTest, WrongOrMissingCredentialsFailTheLoadOnceAsCannotConnect) {
  // The second pass has an empty password and, through the choice below, an empty user name too.
  for (const std::string& password : {std::string("wrong"), std::string()}) {
    // Load stops waiting at the first recorded result, so one left from the previous pass would
    // end the wait too soon.
    recorder_ = CallbackRecorder();
    view_.destroy();
    // The proxy serves both passes, so only the difference belongs to this one.
    const size_t before = proxy_.RequestCount();
    Load("/page", password.empty() ? "" : "proxy-user", password);
    EXPECT_EQ((std::vector<std::string>{"error|1|" + url_ + "|-1004"}), recorder_.entries())
        << password;
    // One challenge, at most one answer: no loop.
    EXPECT_LE(proxy_.RequestCount() - before, 2u) << password;
  }
  // The proxy let nothing through to the server in either pass.
  EXPECT_EQ(0u, server_.RequestCount("/page"));
}

// Uses the same view throughout: a refused pair must not stick once setProxyCredentials has
// replaced it.
TEST_F(HtmlViewProxyTest, NewCredentialsAreTriedAfterRefusedOnes) {
  Load("/page", "proxy-user", "wrong");
  ASSERT_TRUE(recorder_.HasPrefix("error|1|"));
  recorder_ = CallbackRecorder();
  view_.setProxyCredentials("proxy-user", "proxy-secret");
  ASSERT_TRUE(view_.setUrl(url_));
  ASSERT_TRUE(WaitForEntry("loaded|" + url_));
  EXPECT_EQ(1u, server_.RequestCount("/page"));
}

}  // namespace
}  // namespace html_view_test
