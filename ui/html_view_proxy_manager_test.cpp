/*
 * Checks the singleton's lifetime and its locking through the static functions, without a real web
 * view. The singleton is shared by the whole process, so each test removes the views it
 * registered.
 */
#include "ui/html_view_proxy_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Views are only compared by address here.
platform::WebView* FakeView(int n) { return reinterpret_cast<platform::WebView*>(0x1000 * n); }

TEST(HtmlViewProxyManagerTest, LivesFromTheFirstRegisteredViewToTheLastWithItsCredentials) {
  HTMLViewProxyManager::removeWebViewReference(FakeView(1));  // nothing to remove from
  // The getter makes the singleton before any view is registered; it stays, since only a removal
  // that empties the set deletes it.
  HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->setProxyCrdentials("u", "p");
  HTMLViewProxyManager::addWebViewReference(FakeView(1));
  // A repeat, which must not show up in the list below.
  HTMLViewProxyManager::addWebViewReference(FakeView(1));
  HTMLViewProxyManager::addWebViewReference(FakeView(2));
  EXPECT_EQ((std::vector<platform::WebView*>{FakeView(1), FakeView(2)}),
            HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->getWebViewInstances());

  std::string user, password;
  ASSERT_TRUE(HTMLViewProxyManager::credentialsForWebView(FakeView(2), user, password));
  EXPECT_EQ("u", user);
  EXPECT_EQ("p", password);
  EXPECT_FALSE(HTMLViewProxyManager::credentialsForWebView(FakeView(3), user, password));

  HTMLViewProxyManager::removeWebViewReference(FakeView(1));
  EXPECT_TRUE(HTMLViewProxyManager::credentialsForWebView(FakeView(2), user, password));
  HTMLViewProxyManager::removeWebViewReference(FakeView(2));
  // The lookup does not make a singleton, so this is false because none is left.
  EXPECT_FALSE(HTMLViewProxyManager::credentialsForWebView(FakeView(2), user, password));
  // A new singleton starts without the old credentials.
  EXPECT_EQ("", HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->getProxyUsername());
  EXPECT_EQ("", HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->getProxyPassword());
}

// The writer switches between the pairs user0/password0 and user1/password1 while this thread
// reads. Cutting off "user" (4 characters) and "password" (8) leaves the digits, which differ if a
// read mixes two pairs.
TEST(HtmlViewProxyManagerTest, ReadersNeverSeeHalfReplacedCredentials) {
  HTMLViewProxyManager::addWebViewReference(FakeView(1));
  HTMLViewProxyManager* manager = HTMLViewProxyManager::getHTMLViewProxyManagerInstance();
  // Set before the writer starts, because substr(4) on an empty user name would throw.
  manager->setProxyCrdentials("user0", "password0");
  std::thread writer([manager] {
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i % 2);
      manager->setProxyCrdentials("user" + n, "password" + n);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    std::string user, password;
    ASSERT_TRUE(HTMLViewProxyManager::credentialsForWebView(FakeView(1), user, password));
    ASSERT_EQ(user.substr(4), password.substr(8));
  }
  // The writer uses a raw pointer to the singleton, so it must finish before the removal that
  // deletes it.
  writer.join();
  HTMLViewProxyManager::removeWebViewReference(FakeView(1));
}

}  // namespace
