/*
 * Checks how page loads, failures, new windows, request headers and the developer marker come out
 * of a web view, mostly through HTMLView against a local HTTP server. The recorder turns each
 * callback into one text line, such as "error|kind|url|code" or "warning|kind|page|resource|code",
 * and the tests compare those lines. Loads are asynchronous, so a test waits for a line or a
 * request count before it compares.
 */
#include "ui/web_view_delegate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "ui/html_view_test_fixture.h"

namespace html_view_test {
namespace {

// A port on which nothing listens: a server's, after it stopped.
int ClosedPort() {
  // The port is read while the server runs, and the server is destroyed on return. Connecting to
  // the port is then refused instead of timing out.
  auto server = std::make_unique<testing_support::LoopbackHttpServer>();
  return server->port();
}

class WebViewDelegateTest : public HtmlViewTest {
 protected:
  // Loads `url` in a fresh view and waits until it has completed or failed.
  void Load(const std::string& url) {
    // Replaces the view of the previous case. The ASSERT macros leave only this helper, not the
    // test that called it.
    view_ = std::make_unique<HTMLView>();
    ASSERT_TRUE(view_->create(RecordingConfig()));
    ASSERT_TRUE(view_->setUrl(url));
    ASSERT_TRUE(WaitFor([&] {
      return recorder_.HasPrefix("loaded|" + url) || recorder_.HasPrefix("error|");
    })) << url;
  }
  // Lists errors first and then warnings, whatever order they arrived in, so expected lists have
  // to be written that way too.
  std::vector<std::string> Failures() const {
    std::vector<std::string> failures = recorder_.With("error|");
    for (const auto& warning : recorder_.With("warning|")) failures.push_back(warning);
    return failures;
  }

  std::unique_ptr<HTMLView> view_;
};

TEST_F(WebViewDelegateTest, FailuresOfThePageAreErrorsAndThoseOfItsResourcesWarnings) {
  const std::string base = server_.BaseUrl();
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  server_.Script("GET", "/404", Html("missing", 404));
  server_.Script("GET", "/400", Html("bad", 400));
  server_.Script("GET", "/script-500", Html("<script src=\"/s.js\"></script>"));
  server_.Script("GET", "/s.js", {.status = 500, .body = "x"});
  server_.Script("GET", "/image-unreachable", Html("<img src=\"" + closed + "/i.png\">"));
  // The middle number is the kind: 1 for the two connections to the closed port, 2 for HTTP
  // statuses. The 400 page expects nothing because OnHttpError reports from 401 up. The script and
  // image cases name both the page and the resource, since those URLs differ.
  const struct {
    std::string url;
    std::vector<std::string> failures;
  } cases[] = {
      {closed + "/", {"error|1|" + closed + "/|-1004"}},
      {base + "/404", {"error|2|" + base + "/404|404"}},
      {base + "/400", {}},
      {base + "/script-500", {"warning|2|" + base + "/script-500|" + base + "/s.js|500"}},
      {base + "/image-unreachable",
       {"warning|1|" + base + "/image-unreachable|" + closed + "/i.png|-1004"}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, or a line from the case before could end the wait in Load at once.
    recorder_ = CallbackRecorder();
    Load(c.url);
    // Resource failures may come after the page's load has completed.
    if (!c.failures.empty()) {
      ASSERT_TRUE(WaitFor([&] { return Failures().size() >= c.failures.size(); })) << c.url;
    }
    EXPECT_EQ(c.failures, Failures()) << c.url;
  }
}

TEST_F(WebViewDelegateTest, ACancelledPageLoadIsAWarning) {
  server_.Script("GET", "/slow", {.status = 200, .body = "late", .stall = true});
  server_.Script("GET", "/next", Html("next"));
  HTMLView view;
  ASSERT_TRUE(view.create(RecordingConfig()));
  const std::string slow = server_.BaseUrl() + "/slow";
  ASSERT_TRUE(view.setUrl(slow));
  // The stalled request must have reached the server before the next load starts; otherwise there
  // might be no load under way to cancel.
  ASSERT_TRUE(WaitFor([&] { return server_.RequestCount("/slow") == 1; }));
  ASSERT_TRUE(view.setUrl(server_.BaseUrl() + "/next"));
  ASSERT_TRUE(WaitForEntry("loaded|" + server_.BaseUrl() + "/next"));
  // Page and failing URL are equal, which would normally be an error, but the cancelled code -999
  // makes it a warning. The kind is 2 because it is not a connection failure.
  EXPECT_EQ((std::vector<std::string>{"warning|2|" + slow + "|" + slow + "|-999"}), Failures());
}

TEST_F(WebViewDelegateTest, NewWindowsGoToTheBrowserOnlyForWebAddresses) {
  // The stand-in browser appends each of its arguments to a file.
  const std::string record = folder_.path() + "/opened";
  // The script writes one line per argument, so an address that was split into several arguments
  // would show up as several lines.
  std::ofstream(folder_.path() + "/opener")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + record + "\n";
  chmod((folder_.path() + "/opener").c_str(), 0755);
  // A shell that evaluated this address would replace the $(id) and `id` parts, so finding it
  // unchanged in the record shows that it was passed on literally.
  const std::string web = "https://example.test/a?b=$(id)&c=`id`";
  WebViewDelegate delegate;
  // The two refused addresses are requested first, so had they been opened they would normally be
  // in the record by the time the web address is.
  delegate.OnNewWindowRequest("file:///etc/passwd");
  delegate.OnNewWindowRequest("javascript:alert(1)");
  delegate.OnNewWindowRequest(web);
  std::string opened;
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    opened = text.str();
    return !opened.empty();
  }));
  EXPECT_EQ(web + "\n", opened);
}

TEST_F(WebViewDelegateTest, RequestsOfABundlePagePresentTheBaseUrlAsOrigin) {
  server_.Script("GET", "/pixel", {.status = 204});
  server_.Script("GET", "/fetched", {.status = 204});
  const std::string own = server_.BaseUrl() + "/own";
  server_.Script("GET", "/own", {.status = 204});
  HTMLViewConfig config = RecordingConfig(
      WritePage("origin.html", "<img src=\"" + server_.BaseUrl() + "/pixel\"><script>fetch(\"" +
                                   server_.BaseUrl() +
                                   "/fetched\").catch(() => {});"
                                   "fetch(\"" +
                                   own + "\", {headers: {}}).catch(() => {});</script>"));
  config.baseUrl = "https://installer.zelvo.test";
  // Stored proxy credentials never go to a server in advance.
  config.proxyUserName = "proxy-user";
  config.proxyPassword = "proxy-secret";
  HTMLView view;
  ASSERT_TRUE(view.create(config));
  // create loads the page named in the config by itself; no setUrl call is needed for these
  // requests to arrive.
  ASSERT_TRUE(WaitFor([&] {
    return server_.RequestCount("/pixel") == 1 && server_.RequestCount("/fetched") == 1;
  }));
  // Goes over every request received so far, not only the two that were waited for.
  for (const auto& request : server_.Requests()) {
    EXPECT_EQ("https://installer.zelvo.test", request.Header("Origin")) << request.path;
    EXPECT_EQ("", request.Header("Proxy-Authorization")) << request.path;
  }

  // A view without a base URL leaves its requests alone.
  HTMLView plain;
  ASSERT_TRUE(plain.create(
      RecordingConfig(WritePage("plain.html", "<img src=\"" + server_.BaseUrl() + "/pixel\">"))));
  // The server's count carries on from the first view, so 2 means that the plain view's own
  // request has arrived.
  ASSERT_TRUE(WaitFor([&] { return server_.RequestCount("/pixel") == 2; }));
  EXPECT_EQ("", server_.Requests().back().Header("Origin"));
}

TEST_F(WebViewDelegateTest, TheDeveloperMarkerTurnsOnDeveloperExtras) {
  // The marker is looked up once, in createWebView, so this delegate must be created before the
  // file exists.
  WebViewDelegate without;
  ASSERT_TRUE(without.createWebView(RecordingConfig()));
  EXPECT_FALSE(without.debugMode());

  std::string marker;
  ASSERT_TRUE(FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, marker));
  file_test::MakeFolder(marker);
  // An empty file is enough, but its folder has to exist first or the stream would create nothing.
  std::ofstream(marker + "/webview.debug") << "";
  WebViewDelegate with;
  ASSERT_TRUE(with.createWebView(RecordingConfig()));
  EXPECT_TRUE(with.debugMode());
}

}  // namespace
}  // namespace html_view_test
