#include "platform/webview/web_view.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "platform/webview/extra_ca_trust.h"
#include "platform/webview/load_error_codes.h"
#include "platform/webview/page_bridge.h"
#include "platform/webview/web_context.h"
#include "platform/webview/web_view_widget.h"
#include "platform/window/main_thread.h"
#include "platform/window/parent_view_gtk.h"

namespace platform {

// Signal handlers get the core itself as their data; the view's destructor disconnects them.
class WebView::Core : public std::enable_shared_from_this<WebView::Core> {
 public:
  Core(const WebViewOptions& options, WebViewClient& client)
      : options(options), client(client), nonce(NewBridgeNonce()) {}

  const WebViewOptions options;
  WebViewClient& client;
  const std::string nonce;
  WebKitWebView* view = nullptr;  // a reference of ours; null once the view is gone
  GtkWidget* parent = nullptr;    // the parent's container, while the view is in it
  int x = 0, y = 0, width = 0, height = 0;
  int parentWidth = 0, parentHeight = 0;

  bool loadFailed = false;         // the current top-frame load failed: no "finished" for it
  bool failureReported = false;    // the client has heard of that failure already
  bool refusedNavigation = false;  // we refused a navigation: its policy failure is ours
  bool visible = true;
  std::optional<ProxyCredentials> answeredProxy;  // what the last proxy challenge was given
  bool sessionRefusedByProxy = false;  // the proxy refused us: this session is done with it
  std::set<std::string> extraCaAllowed;  // addresses loaded again after their CA was let through

  bool BridgeEnabled() const {
    return !nonce.empty() && IsScriptIdentifier(options.scriptObjectName) &&
           !options.bridgePagePrefix.empty();
  }
  bool ShowsBridgedPage() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && g_str_has_prefix(uri, options.bridgePagePrefix.c_str());
  }
  std::string Uri() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
  }
};

namespace {

using Core = WebView::Core;

// Reports from inside the toolkit's signal handlers run after the handler has returned, so a
// client that loads or destroys the view never does so under the toolkit's feet.
template <typename Report>
void PostReport(const std::shared_ptr<Core>& core, Report report) {
  PostToMainThread([weak = std::weak_ptr<Core>(core), report = std::move(report)] {
    if (auto alive = weak.lock(); alive && alive->view) report(*alive);
  });
}

std::shared_ptr<Core> CoreOf(gpointer data) {
  auto core = static_cast<Core*>(data)->shared_from_this();
  return core->view ? core : nullptr;
}

// "scheme://host[:port]" of a URL, lower-cased, with the scheme's default port made explicit.
std::string OriginOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "";
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  if (scheme.empty() || host.empty()) return "";
  if (port < 0) port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
  std::string origin = scheme + "://" + host + ":" + std::to_string(port);
  for (char& c : origin) c = g_ascii_tolower(c);
  return origin;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto core = CoreOf(data);
  if (!core) return;
  if (event == WEBKIT_LOAD_STARTED) {
    core->loadFailed = false;
    core->failureReported = false;
  } else if (event == WEBKIT_LOAD_FINISHED && !core->loadFailed) {
    PostReport(core, [url = core->Uri()](Core& c) { c.client.OnLoadFinished(url); });
  }
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri, GError* error,
                      gpointer data) {
  auto core = CoreOf(data);
  if (!core) return TRUE;
  core->loadFailed = true;
  if (error->domain == WEBKIT_POLICY_ERROR && core->refusedNavigation) {
    core->refusedNavigation = false;
    return TRUE;
  }
  // A tunnel the proxy refused ends the load with an error of its own after its 407: the
  // same fault, which a second report would have the client handle twice.
  if (core->failureReported) return TRUE;
  const int code = UrlErrorCodeFor(error);
  PostReport(core, [url = std::string(failingUri ? failingUri : ""), code](Core& c) {
    c.client.OnLoadFailed(url, url, code);
  });
  return TRUE;  // no error page of the toolkit's own
}

gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* failingUri,
                                   GTlsCertificate* certificate, GTlsCertificateFlags,
                                   gpointer data) {
  auto core = CoreOf(data);
  if (!core) return TRUE;
  // Loaded once more when the extra authorities vouch for the server; a second refusal of the
  // same address is a failure, so a certificate the toolkit still refuses never loops.
  core->loadFailed = true;
  const std::string url = failingUri ? failingUri : "";
  if (core->extraCaAllowed.insert(url).second &&
      AllowIfIssuedByExtraCa(webkit_web_view_get_context(view), certificate, url)) {
    // After the refused load has ended, whose end is no page of ours.
    PostReport(core, [url](Core& c) { webkit_web_view_load_uri(c.view, url.c_str()); });
    return TRUE;
  }
  PostReport(core, [url](Core& c) {
    c.client.OnLoadFailed(url, url, kUrlErrorServerCertificateUntrusted);
  });
  return TRUE;
}

// Watches one resource of the page; owned by the resource.
struct ResourceWatch {
  std::weak_ptr<Core> core;
  bool isMain = false;
  bool reported = false;  // an HTTP error was reported: its later failure is the same fault
};

std::string MainUrlFor(const Core& core, const ResourceWatch& watch, const char* resourceUri) {
  return watch.isMain ? std::string(resourceUri ? resourceUri : "") : core.Uri();
}

void OnResourceResponse(WebKitWebResource* resource, GParamSpec*, gpointer data) {
  auto* watch = static_cast<ResourceWatch*>(data);
  auto core = watch->core.lock();
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  if (!core || !core->view || response == nullptr) return;
  const int status = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (status < 400) return;
  watch->reported = true;
  // The page behind a proxy that wants credentials never arrives: the load has failed.
  if (watch->isMain && status == 407) core->loadFailed = core->failureReported = true;
  const char* uri = webkit_web_resource_get_uri(resource);
  PostReport(core, [main = MainUrlFor(*core, *watch, uri), url = std::string(uri ? uri : ""),
                    status](Core& c) {
    // A proxy that still wants credentials is a proxy we cannot get through.
    if (status == 407) {
      c.client.OnLoadFailed(main, url, kUrlErrorCannotConnectToHost);
    } else {
      c.client.OnHttpError(main, url, status);
    }
  });
}

void ReportResourceFailure(WebKitWebResource* resource, ResourceWatch* watch, int code) {
  auto core = watch->core.lock();
  // The page's own failure comes through the view's load-failed signal.
  if (!core || !core->view || watch->isMain || watch->reported) return;
  const char* uri = webkit_web_resource_get_uri(resource);
  PostReport(core, [main = core->Uri(), url = std::string(uri ? uri : ""), code](Core& c) {
    c.client.OnLoadFailed(main, url, code);
  });
}

void OnResourceFailed(WebKitWebResource* resource, GError* error, gpointer data) {
  ReportResourceFailure(resource, static_cast<ResourceWatch*>(data), UrlErrorCodeFor(error));
}

void OnResourceTlsFailed(WebKitWebResource* resource, GTlsCertificate*, GTlsCertificateFlags,
                         gpointer data) {
  ReportResourceFailure(resource, static_cast<ResourceWatch*>(data),
                        kUrlErrorServerCertificateUntrusted);
}

void OnResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                           gpointer data) {
  auto core = CoreOf(data);
  if (!core) return;
  auto owned = std::make_unique<ResourceWatch>(
      ResourceWatch{core, webkit_web_view_get_main_resource(view) == resource});
  ResourceWatch* watch = owned.get();
  // The resource owns its watch from here on and deletes it when it goes.
  g_object_set_data_full(G_OBJECT(resource), "zov-resource-watch", owned.release(), [](gpointer p) {
    std::unique_ptr<ResourceWatch> watched(static_cast<ResourceWatch*>(p));
  });
  g_signal_connect(resource, "notify::response", G_CALLBACK(OnResourceResponse), watch);
  g_signal_connect(resource, "failed", G_CALLBACK(OnResourceFailed), watch);
  g_signal_connect(resource, "failed-with-tls-errors", G_CALLBACK(OnResourceTlsFailed), watch);
}

gboolean DecideNavigation(const std::shared_ptr<Core>& core, WebKitPolicyDecision* decision,
                          const std::string& url) {
  const WebViewOptions& options = core->options;
  const std::string intercept = OriginOf(options.interceptOrigin);
  if (!intercept.empty() && OriginOf(url) == intercept) {
    core->refusedNavigation = true;
    webkit_policy_decision_ignore(decision);
    PostReport(core, [url](Core& c) { c.client.OnLoadFinished(url); });
    return TRUE;
  }
  if (options.httpsOnly && !g_str_has_prefix(url.c_str(), "https://")) {
    core->refusedNavigation = true;
    webkit_policy_decision_ignore(decision);
    PostReport(core, [main = core->Uri(), url](Core& c) {
      c.client.OnLoadFailed(main.empty() ? url : main, url, kUrlErrorInsecureConnectionRefused);
    });
    return TRUE;
  }
  return FALSE;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto core = CoreOf(data);
  if (!core) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is ever downloaded: what a view cannot show is dropped.
    if (!webkit_response_policy_decision_is_mime_type_supported(
            WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    PostReport(core, [url](Core& c) { c.client.OnNewWindowRequest(url); });
    return TRUE;
  }
  return DecideNavigation(core, decision, url);
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) {
  auto core = CoreOf(data);
  return !core || !core->options.developerExtras;  // true: handled, no menu
}

// A challenge left unanswered goes on without credentials: its 401 or 407 response reaches the
// view as it is. (Cancelling one instead would make the session refuse every later challenge
// of that proxy, so new credentials could never be tried.)
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto core = CoreOf(data);
  if (!core || !webkit_authentication_request_is_for_proxy(request)) {
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
  }
  std::optional<ProxyCredentials> credentials = core->client.ProxyCredentialsForChallenge();
  const bool none = !credentials || credentials->user.empty();
  // Credentials the proxy has just refused are not sent again.
  const bool repeated = core->answeredProxy && credentials &&
                        webkit_authentication_request_is_retry(request) &&
                        core->answeredProxy->user == credentials->user &&
                        core->answeredProxy->password == credentials->password;
  if (none || repeated) {
    core->sessionRefusedByProxy = true;
    webkit_authentication_request_authenticate(request, nullptr);
    return TRUE;
  }
  core->answeredProxy = credentials;
  WebKitCredential* credential = webkit_credential_new(
      credentials->user.c_str(), credentials->password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return TRUE;
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto core = CoreOf(data);
  if (!core) return;
  core->loadFailed = true;
  PostReport(core,
             [url = core->Uri()](Core& c) { c.client.OnLoadFailed(url, url, kUrlErrorUnknown); });
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto core = CoreOf(data);
  if (!core || !core->view || !core->ShowsBridgedPage()) return;
  std::string method;
  std::vector<std::string> args;
  if (!ReadBridgeMessage(webkit_javascript_result_get_js_value(result), core->nonce, method,
                         args)) {
    return;
  }
  core->client.OnScriptCall(method, args);
}

// Nothing leaves the view by dragging.
void OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer) { gtk_drag_cancel(context); }

// The view follows the parent's size changes (its width and height grow and shrink with it).
void OnParentSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  // A view not made yet keeps its frame too: it is made at that size.
  auto core = static_cast<Core*>(data)->shared_from_this();
  const int dw = allocation->width - core->parentWidth;
  const int dh = allocation->height - core->parentHeight;
  if (dw == 0 && dh == 0) return;
  core->parentWidth = allocation->width;
  core->parentHeight = allocation->height;
  core->width = std::max(0, core->width + dw);
  core->height = std::max(0, core->height + dh);
  if (core->view) gtk_widget_set_size_request(GTK_WIDGET(core->view), core->width, core->height);
}

void InstallBridge(Core& core, WebKitUserContentManager* content) {
  const std::string prefix = core.options.bridgePagePrefix + "*";
  const char* allow[] = {prefix.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(BridgeScript(core.options.scriptObjectName, core.nonce).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, kBridgeHandlerName);
  g_signal_connect(content, (std::string("script-message-received::") + kBridgeHandlerName).c_str(),
                   G_CALLBACK(OnScriptMessage), &core);
}

// Makes the toolkit view, in a session of its own, and puts it where the old one was.
void BuildView(const std::shared_ptr<Core>& core) {
  const WebViewOptions& options = core->options;
  Core* handle = core.get();
  WebKitWebContext* context = NewWebContext(options.origin);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (core->BridgeEnabled()) InstallBridge(*core, content);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.developerExtras);
  webkit_settings_set_enable_tabs_to_links(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Bundle pages reach the services as the platform's own web view let them: file pages with
  // universal access, whose fetches then carry the view's origin instead of the toolkit's "null".
  webkit_settings_set_allow_universal_access_from_file_urls(settings, !options.origin.empty());
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  core->view = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  core->loadFailed = false;
  core->refusedNavigation = false;
  core->sessionRefusedByProxy = false;
  core->answeredProxy.reset();
  core->extraCaAllowed.clear();

  g_signal_connect(widget, "load-changed", G_CALLBACK(OnLoadChanged), handle);
  g_signal_connect(widget, "load-failed", G_CALLBACK(OnLoadFailed), handle);
  g_signal_connect(widget, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors),
                   handle);
  g_signal_connect(widget, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), handle);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(OnDecidePolicy), handle);
  g_signal_connect(widget, "context-menu", G_CALLBACK(OnContextMenu), handle);
  g_signal_connect(widget, "authenticate", G_CALLBACK(OnAuthenticate), handle);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), handle);
  g_signal_connect(widget, "drag-begin", G_CALLBACK(OnDragBegin), nullptr);
  gtk_drag_dest_unset(widget);

  if (core->parent != nullptr) {
    gtk_fixed_put(GTK_FIXED(core->parent), widget, core->x, core->y);
  }
  gtk_widget_set_size_request(widget, core->width, core->height);
  gtk_widget_set_visible(widget, core->visible);
}

void TearDownView(Core& core) {
  GtkWidget* widget = GTK_WIDGET(core.view);
  g_signal_handlers_disconnect_by_data(widget, &core);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(core.view), &core);
  core.view = nullptr;
  webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(widget));
  gtk_widget_destroy(widget);
  g_object_unref(widget);
}

}  // namespace

std::unique_ptr<WebView> WebView::Create(const WebViewOptions& options, WebViewClient& client) {
  if (!IsMainThread()) return nullptr;
  auto core = std::make_shared<Core>(options, client);
  core->visible = options.visible;
  if (options.parent != nullptr) {
    ParentView::Impl& parent = options.parent->impl();
    core->parent = parent.fixed;
    core->width = core->parentWidth = parent.width;
    core->height = core->parentHeight = parent.height;
    g_signal_connect(parent.fixed, "size-allocate", G_CALLBACK(OnParentSizeAllocate), core.get());
  }
  // A hidden view starts its session and web process when it first loads or shows, so that
  // they do not compete with the views on screen while the application starts.
  if (core->visible) BuildView(core);
  return std::make_unique<WebView>(std::move(core));
}

WebView::WebView(std::shared_ptr<Core> core) : core_(std::move(core)) {}

WebView::~WebView() {
  if (core_->parent != nullptr) g_signal_handlers_disconnect_by_data(core_->parent, core_.get());
  if (core_->view) TearDownView(*core_);
}

bool WebView::LoadUrl(const std::string& url) {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  g_uri_unref(parsed);
  // A session whose proxy has refused our credentials never asks for them again; a page that
  // could not load there loses nothing when its view starts over in a new one.
  if (core_->view && core_->sessionRefusedByProxy) TearDownView(*core_);
  if (!core_->view) BuildView(core_);
  webkit_web_view_load_uri(core_->view, url.c_str());
  return true;
}

void WebView::SendToPage(const std::string& name, const std::string& data) {
  PostToMainThread([weak = std::weak_ptr<Core>(core_), name, data] {
    auto core = weak.lock();
    if (!core || !core->view) return;
    // A bridged view talks only to its own pages.
    if (core->BridgeEnabled() && !core->ShowsBridgedPage()) return;
    CallPageFunction(core->view, core->options.nativeToPageFunction, name, data);
  });
}

void WebView::SetVisible(bool visible) {
  core_->visible = visible;
  if (core_->view) {
    gtk_widget_set_visible(GTK_WIDGET(core_->view), visible);
  } else if (visible) {
    BuildView(core_);
  }
}

void WebView::SetFrame(int x, int y, int width, int height) {
  core_->x = x;
  core_->y = y;
  core_->width = std::max(0, width);
  core_->height = std::max(0, height);
  if (!core_->view) return;
  if (core_->parent != nullptr)
    gtk_fixed_move(GTK_FIXED(core_->parent), GTK_WIDGET(core_->view), x, y);
  gtk_widget_set_size_request(GTK_WIDGET(core_->view), core_->width, core_->height);
}

std::vector<int> WebView::Frame() const {
  return {core_->x, core_->y, core_->width, core_->height};
}

std::string WebView::Url() const { return core_->Uri(); }

void UseProcessorRendering() {
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // Otherwise the toolkit loads the GL driver as it opens the display, only to rank visuals
  // for GL contexts no window of ours makes.
  setenv("GDK_GL", "disable", 0);
}

GtkWidget* WebViewWidget(WebView& view) {
  if (!view.core().view) BuildView(view.core().shared_from_this());
  return GTK_WIDGET(view.core().view);
}

}  // namespace platform
