/*
 * Drives real web views on the GTK main loop, mostly with pages from a loopback HTTP server, and
 * checks what they report and how their widgets behave. The client turns its reports into flat
 * texts in one list; a test acts on the view, then runs the main loop until the text it expects is
 * there, because reports are delivered on this same thread. The main thread must be initialised
 * before a view is made, and a page must be scripted on the server before it is opened.
 */
#include "platform/webview/web_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/webview/web_view_widget.h"
#include "platform/window/main_thread.h"
#include "platform/window/parent_view.h"
#include "platform/window/parent_view_gtk.h"
#include "tests/support/headless_display.h"
#include "tests/support/loopback_http_server.h"

namespace {

// Keeps reports in the order they arrive as texts joined with "|", so a test can match one with a
// single string: a failure of page U with code -1 is "failed|U|-1".
class RecordingClient : public platform::WebViewClient {
 public:
  // Keeps the method name and drops the arguments.
  void OnScriptCall(const std::string& method, const std::vector<std::string>&) override {
    events.push_back("call|" + method);
  }
  void OnLoadFinished(const std::string& url) override { events.push_back("loaded|" + url); }
  // Records the URL of the load that failed, not that of the page it belongs to.
  void OnLoadFailed(const std::string&, const std::string& url, int code) override {
    events.push_back("failed|" + url + "|" + std::to_string(code));
  }
  void OnHttpError(const std::string&, const std::string& url, int status) override {
    events.push_back("http|" + url + "|" + std::to_string(status));
  }
  void OnNewWindowRequest(const std::string& url) override { events.push_back("window|" + url); }
  // No credentials, so a proxy challenge would fail the load rather than be answered.
  std::optional<platform::ProxyCredentials> ProxyCredentialsForChallenge() override {
    return std::nullopt;
  }
  // Compares the whole text, so a prefix does not count. Nothing removes events, so a match holds
  // for the rest of the test.
  bool Has(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  std::vector<std::string> events;
};

// A page whose whole area is one element that acts on a click.
constexpr char kStyle[] =
    "<style>body{margin:0} #target{position:absolute;left:0;top:0;width:400px;height:300px}"
    "</style>";

class WebViewTest : public ::testing::Test {
 protected:
  // Create returns null without an initialised main thread, and the tests use the view it returns
  // unchecked.
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }

  // Runs the main loop instead of sleeping, because reports and size changes need it to get
  // through. The 60 seconds are a limit against hanging, not a delay.
  static bool WaitFor(const std::function<bool()>& done) {
    return platform::RunMainLoopUntil(done, std::chrono::seconds(60));
  }

  std::unique_ptr<platform::WebView> Open(const std::string& path, bool developerExtras = false) {
    platform::WebViewOptions options;
    options.parent = parent_.get();
    options.developerExtras = developerExtras;
    auto view = platform::WebView::Create(options, client_);
    const std::string url = server_.BaseUrl() + path;
    view->LoadUrl(url);
    EXPECT_TRUE(WaitFor([&] { return client_.Has("loaded|" + url); }));
    // The page must be drawn before it takes pointer events.
    EXPECT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(platform::WebViewWidget(*view)); }));
    return view;
  }

  // A click of `button` as a person makes it, at (20, 20) of the view.
  static void Click(platform::WebView& view, guint button) {
    GtkWidget* widget = platform::WebViewWidget(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // The event owns a reference to its window, which gdk_event_free drops; without taking one
      // here the widget's window would lose a reference with each event.
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = event->button.y = 20;
      event->button.button = button;
      // gdk_event_new leaves the device unset, and GTK expects pointer events to carry one.
      gdk_event_set_device(event, pointer);
      // Goes straight to the widget, so neither the display server nor the real pointer's position
      // plays a part.
      gtk_widget_event(widget, event);
      gdk_event_free(event);
    }
  }

  std::unique_ptr<platform::ParentView> parent_ = platform::ParentView::CreateOffscreen(400, 300);
  testing_support::LoopbackHttpServer server_;
  // Tests hold their views as locals, which go before these members: a view never outlives its
  // client or its parent.
  RecordingClient client_;
};

TEST_F(WebViewTest, ANewWindowIsReportedAndNeverOpenedAndTheViewStays) {
  server_.Script(
      "GET", "/links",
      {.headers = {{"Content-Type", "text/html"}},
       .body = std::string(kStyle) + "<a id=target target=_blank href=\"/elsewhere\">x</a>"});
  auto view = Open("/links");
  Click(*view, 1);
  const std::string elsewhere = server_.BaseUrl() + "/elsewhere";
  ASSERT_TRUE(WaitFor([&] { return client_.Has("window|" + elsewhere); }));
  EXPECT_EQ(server_.BaseUrl() + "/links", view->Url());
  // No request at all shows that the target was not fetched out of sight either.
  EXPECT_EQ(0u, server_.RequestCount("/elsewhere"));
}

TEST_F(WebViewTest, AContextMenuComesOnlyWithDeveloperExtras) {
  server_.Script("GET", "/menu",
                 {.headers = {{"Content-Type", "text/html"}},
                  .body = std::string(kStyle) + "<div id=target>x</div>"});
  // Each setting gets a view of its own, since the option is read when the view is created.
  for (bool extras : {false, true}) {
    auto view = Open("/menu", extras);
    // Runs only when the view's own handler lets the menu through; it keeps it off the screen.
    int menus = 0;
    g_signal_connect(platform::WebViewWidget(*view), "context-menu",
                     G_CALLBACK(+[](GtkWidget*, gpointer, gpointer, gpointer, int* count) {
                       ++*count;
                       return TRUE;
                     }),
                     &menus);
    // Button 3 is the secondary one, which asks for a context menu.
    Click(*view, 3);
    // The web process answers a script after it has handled the click, so once the answer is
    // here, so is any menu the click asked for.
    bool answered = false;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(platform::WebViewWidget(*view)), "1", -1, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
        &answered);
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_EQ(extras ? 1 : 0, menus) << extras;
  }
}

TEST_F(WebViewTest, TheViewFollowsItsParentsSizeChanges) {
  platform::WebViewOptions options;
  options.parent = parent_.get();
  auto view = platform::WebView::Create(options, client_);
  EXPECT_EQ((std::vector<int>{0, 0, 400, 300}), view->Frame());
  // Leaves a strip of 40 above the view, which must survive the parent's change of size.
  view->SetFrame(0, 40, 400, 260);
  parent_->SetSize(500, 350);
  // The parent grows by 100 and 50, so 400 by 260 becomes 500 by 310 while the offset of 40 stays.
  ASSERT_TRUE(WaitFor([&] { return view->Frame() == std::vector<int>{0, 40, 500, 310}; }))
      << view->Frame()[2] << "x" << view->Frame()[3];
}

TEST_F(WebViewTest, ACrashedWebProcessIsALoadFailureOfItsPage) {
  server_.Script("GET", "/page", {.headers = {{"Content-Type", "text/html"}}, .body = "page"});
  auto view = Open("/page");
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(platform::WebViewWidget(*view)));
  const std::string url = server_.BaseUrl() + "/page";
  // The -1 is kUrlErrorUnknown, reported with the URL of the page that was open when its process
  // ended.
  EXPECT_TRUE(WaitFor([&] { return client_.Has("failed|" + url + "|-1"); }));
}

TEST_F(WebViewTest, AHiddenViewIsMadeOnlyWhenItLoadsOrShowsAtTheFrameItWasGiven) {
  // Counts the widgets in the parent's container, which shows whether a view has made its widget
  // yet. The list is the caller's to free, the widgets in it are not.
  const auto children = [this] {
    GList* list = gtk_container_get_children(GTK_CONTAINER(parent_->impl().fixed));
    const guint count = g_list_length(list);
    g_list_free(list);
    return count;
  };
  server_.Script("GET", "/page", {.headers = {{"Content-Type", "text/html"}}, .body = "page"});
  platform::WebViewOptions options;
  options.parent = parent_.get();
  options.visible = false;
  auto loaded = platform::WebView::Create(options, client_);
  // Two hidden views, so that loading and showing are each tested as the first use.
  auto shown = platform::WebView::Create(options, client_);
  loaded->SetFrame(0, 40, 400, 260);
  parent_->SetSize(500, 350);
  ASSERT_TRUE(WaitFor([&] { return loaded->Frame() == std::vector<int>{0, 40, 500, 310}; }));
  // A message sent before the first load must not bring the widget into being.
  loaded->SendToPage("name", "data");
  EXPECT_EQ(0u, children()) << "no session and no web process before they are needed";

  const std::string url = server_.BaseUrl() + "/page";
  ASSERT_TRUE(loaded->LoadUrl(url));
  // Checked without running the main loop: LoadUrl makes the widget before it returns.
  EXPECT_EQ(1u, children());
  ASSERT_TRUE(WaitFor([&] { return client_.Has("loaded|" + url); }));
  int width = 0;
  int height = 0;
  // The widget must start from the frame kept while there was none: 400 by 260 plus the parent's
  // growth of 100 and 50.
  gtk_widget_get_size_request(platform::WebViewWidget(*loaded), &width, &height);
  EXPECT_EQ(500, width);
  EXPECT_EQ(310, height);
  // Loading makes the widget but leaves it hidden.
  EXPECT_FALSE(gtk_widget_get_visible(platform::WebViewWidget(*loaded)));

  shown->SetVisible(true);
  EXPECT_EQ(2u, children());
  EXPECT_TRUE(gtk_widget_get_visible(platform::WebViewWidget(*shown)));
}

}  // namespace
