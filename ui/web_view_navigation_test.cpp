/*
 * Checks which navigations a view stops before they reach the network, given an intercept origin
 * or the https-only option. Each test compares what the callbacks recorded with what the local
 * servers received, because a stopped navigation can still be reported as loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/html_view_test_fixture.h"

namespace html_view_test {
namespace {

// The sign-in view's two options: the intercept origin and https only.
class WebViewNavigationTest : public HtmlViewTest {
 protected:
  // The identity service's redirect target, which must never be reached.
  testing_support::LoopbackHttpServer intercept_;
};

TEST_F(WebViewNavigationTest, ARedirectToTheInterceptOriginIsReportedAsLoadedAndNeverSent) {
  const std::string target = intercept_.BaseUrl() + "/done?device_token=abc&x=1";
  server_.Script("GET", "/signin", {.status = 302, .headers = {{"Location", target}}});
  HTMLViewConfig config = RecordingConfig();
  config.interceptOrigin = intercept_.BaseUrl();
  HTMLView view;
  ASSERT_TRUE(view.create(config));
  ASSERT_TRUE(view.setUrl(server_.BaseUrl() + "/signin"));
  ASSERT_TRUE(WaitForEntry("loaded|"));
  // The whole target is reported, query included, so the callback can read the values the redirect
  // carries. Being the only entry, it also shows that no failure was recorded.
  EXPECT_EQ((std::vector<std::string>{"loaded|" + target}), recorder_.entries());
  EXPECT_TRUE(intercept_.Requests().empty());
}

TEST_F(WebViewNavigationTest, OnlyTheExactInterceptOriginIsIntercepted) {
  intercept_.Script("GET", "/done", Html("reached"));
  server_.Script("GET", "/done", Html("reached"));
  HTMLViewConfig config = RecordingConfig();
  config.interceptOrigin = intercept_.BaseUrl();
  HTMLView view;
  ASSERT_TRUE(view.create(config));
  // The same host by another name, and the same address on another port.
  const std::string alias = "http://localhost:" + std::to_string(intercept_.port()) + "/done";
  const std::string otherPort = server_.BaseUrl() + "/done";
  for (const std::string& url : {alias, otherPort}) {
    ASSERT_TRUE(view.setUrl(url));
    ASSERT_TRUE(WaitForEntry("loaded|" + url)) << url;
  }
  // An intercepted address would be recorded as loaded too, so only the request counts prove that
  // both pages were really fetched.
  EXPECT_EQ(1u, intercept_.RequestCount("/done"));
  EXPECT_EQ(1u, server_.RequestCount("/done"));
}

TEST_F(WebViewNavigationTest, HttpsOnlyRefusesPlainHttpWithoutSendingIt) {
  server_.Script("GET", "/signin", Html("sign in"));
  HTMLViewConfig config = RecordingConfig();
  config.httpsOnly = true;
  HTMLView view;
  ASSERT_TRUE(view.create(config));
  const std::string url = server_.BaseUrl() + "/signin";
  ASSERT_TRUE(view.setUrl(url));
  ASSERT_TRUE(WaitForEntry("error|"));
  // The refused page is the main page itself, hence an error; -1022 is not the connection code,
  // hence kind 2.
  EXPECT_EQ((std::vector<std::string>{"error|2|" + url + "|-1022"}), recorder_.entries());
  // The server is running and has an answer ready, so a count of 0 means the request was never
  // sent.
  EXPECT_EQ(0u, server_.RequestCount("/signin"));
}

}  // namespace
}  // namespace html_view_test
