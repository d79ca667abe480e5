/*
 * Drives an HTMLView through its life from the caller's side: calls on a holder with no view
 * behind it, creation, loading, destruction, re-creation, and showing from a second thread. Pages
 * come from the fixture's loopback server and callbacks collect in recorder_. Because callbacks
 * run on the main thread, a test has to run the main loop through WaitFor or WaitForEntry before
 * it can expect an entry.
 */
#include "ui/html_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/html_view_proxy_manager.h"
#include "ui/html_view_test_fixture.h"

namespace html_view_test {
namespace {

TEST_F(HtmlViewTest, AnEmptyHolderDoesNothing) {
  HTMLView view;
  EXPECT_FALSE(view.setUrl(server_.BaseUrl() + "/"));
  EXPECT_FALSE(view.sendMessage("name", "data"));
  EXPECT_FALSE(view.show());
  EXPECT_FALSE(view.hide());
  view.resize(10, 10, 0, 0);
  view.setProxyCredentials("user", "password");
  view.destroy();
  view.destroy();
  EXPECT_TRUE(
      HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->getWebViewInstances().empty());
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HtmlViewTest, CreatedWithoutAUrlItLoadsOnlyWhenToldAndCanBeMadeAgain) {
  server_.Script("GET", "/page", Html("page"));
  HTMLView view;
  ASSERT_TRUE(view.create(RecordingConfig()));
  EXPECT_EQ(1u,
            HTMLViewProxyManager::getHTMLViewProxyManagerInstance()->getWebViewInstances().size());
  const std::string url = server_.BaseUrl() + "/page";
  ASSERT_TRUE(view.setUrl(url));
  ASSERT_TRUE(WaitForEntry("loaded|" + url));
  EXPECT_EQ(1u, server_.RequestCount("/page"));
  EXPECT_FALSE(view.setUrl("not a url"));

  view.destroy();
  view.destroy();
  EXPECT_FALSE(view.sendMessage("name", "data"));
  ASSERT_TRUE(view.create(RecordingConfig(url)));
  // The recorder is not cleared by destroy, so the first view's entry still counts and the second
  // load brings the total to 2.
  ASSERT_TRUE(WaitFor([&] { return recorder_.With("loaded|").size() == 2; }));
}

TEST_F(HtmlViewTest, ShowAndHideFromAnotherThreadWaitForTheMainThread) {
  HTMLViewConfig config = RecordingConfig();
  config.visible = 0;
  HTMLView view;
  ASSERT_TRUE(view.create(config));
  std::vector<bool> results;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    results.push_back(view.show());
    results.push_back(view.hide());
    results.push_back(view.show());
    done = true;
  });
  // The worker's calls wait for this thread's main loop; its results are read once it has ended.
  const bool ended = WaitFor([&] { return done.load(); });
  // Joined before the assertion: a failing ASSERT_TRUE returns from the test, and destroying a
  // joinable std::thread ends the process.
  worker.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ((std::vector<bool>{true, true, true}), results);
}

}  // namespace
}  // namespace html_view_test
