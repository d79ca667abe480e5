/*
 * Tests the bridge between a page's JSObject and the native view in both directions. Calls from
 * the page arrive in recorder_ as "message|name|data"; sendMessage reaches the page's
 * messageFromNative, which sends the text back under a name beginning with "echo:", so one
 * recorded entry proves a whole round trip. The last test turns this round and expects silence
 * from a frame and from a view made without a bundle page.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/html_view_test_fixture.h"

namespace html_view_test {
namespace {

// A bundle page that reports what it can and echoes every native message back.
constexpr char kBridgePage[] = R"(<html><head><script>
function messageFromNative(name, data) { JSObject.messageFromHtml("echo:" + name, data); }
</script></head><body><script>
JSObject.messageFromHtml("documentReady", "");
JSObject.messageFromHtml("missing");
JSObject.messageFromHtml(7, null);
JSObject.noSuchMethod("x");
JSObject.logInfo("%s%n");
JSObject.messageFromHtml("afterUnknown", typeof JSObject.noSuchMethod);
</script></body></html>)";

class PageBridgeTest : public HtmlViewTest {
 protected:
  // "afterUnknown" is the page's last call, so once it is recorded the earlier ones are in too,
  // and the unknown method did not stop the script.
  void OpenBridgePage() {
    ASSERT_TRUE(view_.create(RecordingConfig(WritePage("index.html", kBridgePage))));
    ASSERT_TRUE(WaitForEntry("message|afterUnknown|"));
  }
  // Being a member of the derived class, the view is destroyed before the fixture's recorder_ and
  // parent_, which its config points to.
  HTMLView view_;
};

TEST_F(PageBridgeTest, PageCallsArriveAsTextsInTheirOrderAndUnknownMethodsDoNothing) {
  OpenBridgePage();
  // A left-out argument and null both arrive as empty text, and the number 7 as "7".
  EXPECT_EQ((std::vector<std::string>{"message|documentReady|", "message|missing|", "message|7|",
                                      "message|afterUnknown|function"}),
            recorder_.With("message|"));
}

TEST_F(PageBridgeTest, PageLogTextIsLoggedLiterallyUnderJs) {
  OpenBridgePage();
  bool found = false;
  for (const auto& record : logTarget_.Records()) {
    // Used as a format string, the text would not come out as "%s%n", so finding it unchanged
    // shows it was treated as data.
    if (record.message != "%s%n") continue;
    found = true;
    EXPECT_EQ(30, record.level);
    EXPECT_EQ("JS", record.component);
  }
  EXPECT_TRUE(found);
}

TEST_F(PageBridgeTest, NativeTextsReachThePageUnchangedOrMadeValid) {
  OpenBridgePage();
  // The two invalid bytes become one replacement character each. The literal is split after \xfe
  // because a hex escape would also take in the "e" of "end".
  const struct {
    std::string sent;
    std::string received;
  } cases[] = {
      {"{\"a\":\"it's \\\"quoted\\\"\"}", "{\"a\":\"it's \\\"quoted\\\"\"}"},
      {"</script><script>JSObject.messageFromHtml('injected','')</script>",
       "</script><script>JSObject.messageFromHtml('injected','')</script>"},
      {"line\u2028separator\u2029paragraph", "line\u2028separator\u2029paragraph"},
      {"Gr\u00fc\u00dfe \u65e5\u672c", "Gr\u00fc\u00dfe \u65e5\u672c"},
      {"bad\xff\xfe"
       "end",
       "bad\ufffd\ufffd"
       "end"},
      {"", ""},
  };
  for (const auto& c : cases) ASSERT_TRUE(view_.sendMessage("text", c.sent));
  // The prefix leaves out the messages the page sent while loading, so only echoes are counted.
  ASSERT_TRUE(WaitFor([&] { return recorder_.With("message|echo:").size() == std::size(cases); }));
  const auto echoes = recorder_.With("message|echo:");
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ("message|echo:text|" + cases[i].received, echoes[i]) << i;
  }
  // Had the script text been run as markup, it would have sent this message.
  EXPECT_FALSE(recorder_.HasPrefix("message|injected"));
}

TEST_F(PageBridgeTest, MessagesFromFourThreadsArriveInEachThreadsOrder) {
  OpenBridgePage();
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) view_.sendMessage("t" + std::to_string(t), std::to_string(i));
    });
  }
  // The main loop does not run during the joins, so sendMessage must return without waiting for
  // it, unlike show and hide.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(
      WaitFor([&] { return recorder_.With("message|echo:").size() == size_t{kThreads * kEach}; }));
  // Holds the index expected next from each thread; how the threads interleave is left open.
  std::vector<int> next(kThreads, 0);
  for (const auto& echo : recorder_.With("message|echo:")) {
    // In "message|echo:t2|17" the character after the prefix is "2", giving t = 2, and next[2]
    // must be 17. One digit is read, so kThreads must not exceed 10.
    const int t = echo[std::string("message|echo:t").size()] - '0';
    const std::string index = echo.substr(echo.rfind('|') + 1);
    ASSERT_EQ(std::to_string(next[t]), index) << echo;
    ++next[t];
  }
}

TEST_F(PageBridgeTest, FramesAndViewsWithoutTheBundlePageCannotReachTheBridge) {
  // The frame tries the bridge's handler directly and through the top page's object, then
  // tells the top page it is done.
  server_.Script("GET", "/frame", Html(R"(<script>
try { window.webkit.messageHandlers.zovPageBridge.postMessage(["", "messageFromHtml", "frame", ""]); } catch (e) {}
try { parent.JSObject.messageFromHtml("frameViaParent", ""); } catch (e) {}
try { JSObject.messageFromHtml("frameOwn", ""); } catch (e) {}
parent.postMessage("tried", "*");
</script>)"));
  const std::string page = WritePage("frames.html", R"(<html><body><script>
window.addEventListener("message", () => JSObject.messageFromHtml("frameTried", ""));
</script><iframe src=")" + server_.BaseUrl() + R"(/frame"></iframe></body></html>)");
  ASSERT_TRUE(view_.create(RecordingConfig(page)));
  ASSERT_TRUE(WaitForEntry("message|frameTried|"));

  // A view made without a bundle page has no bridge at all, whatever its page does.
  server_.Script("GET", "/signin", Html(R"(<script>
try { window.webkit.messageHandlers.zovPageBridge.postMessage(["", "messageFromHtml", "signin", ""]); } catch (e) {}
try { JSObject.messageFromHtml("signinObject", ""); } catch (e) {}
</script>)"));
  HTMLView identity;
  ASSERT_TRUE(identity.create(RecordingConfig()));
  ASSERT_TRUE(identity.setUrl(server_.BaseUrl() + "/signin"));
  // The page's inline script runs during loading, so its attempts are over when this entry
  // arrives.
  ASSERT_TRUE(WaitForEntry("loaded|" + server_.BaseUrl() + "/signin"));
  // Both views share the recorder, so this single entry covers the frame's three attempts and the
  // sign-in page's two.
  EXPECT_EQ((std::vector<std::string>{"message|frameTried|"}), recorder_.With("message|"));
}

}  // namespace
}  // namespace html_view_test
