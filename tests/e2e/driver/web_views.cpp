/*
 * Finds the WebKit views among the GTK toplevel windows, tells them apart by address and window,
 * and works on the one in front. FindWebViews() fills the set, FindFrontView() picks from it, and
 * its answer gives ViewArea() the view and window to measure. The pointers are borrowed, with no
 * reference added. RunScript() and OnScriptDone() are the two halves of one asynchronous call.
 */
#include "tests/e2e/driver/web_views.h"

#include <memory>
#include <vector>

namespace demo_driver {
namespace {

constexpr char kScriptWorld[] = "zovDemoDriver";

// Stops at a web view, which is itself a container, and otherwise descends into internal children
// too, which gtk_container_foreach would pass over.
void CollectViews(GtkWidget* widget, gpointer found) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    static_cast<std::vector<WebKitWebView*>*>(found)->push_back(WEBKIT_WEB_VIEW(widget));
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), CollectViews, found);
}

bool ShowsBundlePage(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && g_str_has_prefix(uri, "file:");
}

void OnScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the callback that RunScript() released, so it is freed on every path, the cancelled
  // one included.
  std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error != nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (!cancelled) (*done)(false, "");
    return;
  }
  std::string text;
  // A script that returns nothing succeeds with empty text instead of the word "undefined".
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    gchar* chars = jsc_value_to_string(value);
    text = chars != nullptr ? chars : "";
    g_free(chars);
  }
  g_object_unref(value);
  (*done)(true, text);
}

}  // namespace

// Needs two passes, because a view can be sorted only once the main window is known. With window A
// holding a web page and window B a file: page and a web page, A's view becomes `teskType3`, B's
// first `main` and B's second `tesk`. Without a file: page, `main` and `tesk` stay null and the
// first view found becomes `teskType3`.
WebViews FindWebViews() {
  WebViews views;
  GList* toplevels = gtk_window_list_toplevels();
  std::vector<std::vector<WebKitWebView*>> perWindow;
  GtkWidget* mainWindow = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    std::vector<WebKitWebView*> found;
    CollectViews(GTK_WIDGET(item->data), &found);
    for (WebKitWebView* view : found) {
      if (views.main == nullptr && ShowsBundlePage(view)) {
        views.main = view;
        mainWindow = GTK_WIDGET(item->data);
      }
    }
    perWindow.push_back(std::move(found));
  }
  size_t index = 0;
  // `perWindow` was filled in list order, so `index` and `item` move together.
  for (GList* item = toplevels; item != nullptr; item = item->next, ++index) {
    for (WebKitWebView* view : perWindow[index]) {
      if (view == views.main) continue;
      if (item->data == mainWindow) {
        if (views.tesk == nullptr) views.tesk = view;
      } else if (views.teskType3 == nullptr) {
        views.teskType3 = view;
      }
    }
  }
  // Frees the list cells only; the windows belong to GTK.
  g_list_free(toplevels);
  return views;
}

// Goes from the separate window to the view beside the main one and then to the main view, which
// is returned without a visibility check.
FrontView FindFrontView(const WebViews& views) {
  auto windowOf = [](WebKitWebView* view) { return gtk_widget_get_toplevel(GTK_WIDGET(view)); };
  if (views.teskType3 != nullptr && gtk_widget_get_visible(windowOf(views.teskType3))) {
    return {"teskType3", views.teskType3, windowOf(views.teskType3)};
  }
  if (views.tesk != nullptr && gtk_widget_is_visible(GTK_WIDGET(views.tesk))) {
    return {"tesk", views.tesk, windowOf(views.tesk)};
  }
  if (views.main != nullptr) return {"main", views.main, windowOf(views.main)};
  return {};
}

Picture GrabWindow(GtkWidget* window, std::string& error) {
  GdkWindow* surface = window != nullptr && gtk_widget_get_mapped(window)
                           ? gtk_widget_get_window(window)
                           : nullptr;
  if (surface == nullptr) {
    error = "the window is not on the screen";
    return nullptr;
  }
  Picture picture(gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                             gdk_window_get_height(surface)));
  if (!picture) error = "the window's pixels cannot be read";
  return picture;
}

Area ViewArea(const FrontView& front) {
  int x = 0;
  int y = 0;
  if (front.view == nullptr || front.window == nullptr ||
      !gtk_widget_translate_coordinates(GTK_WIDGET(front.view), front.window, 0, 0, &x, &y)) {
    return {};
  }
  // Widget coordinates are in logical pixels but the grabbed picture is in device pixels: at scale
  // 2, x 10 and width 400 become 20 and 800.
  const int scale = gtk_widget_get_scale_factor(front.window);
  return {x * scale, y * scale, gtk_widget_get_allocated_width(GTK_WIDGET(front.view)) * scale,
          gtk_widget_get_allocated_height(GTK_WIDGET(front.view)) * scale};
}

bool SavePicture(const GdkPixbuf* picture, const std::string& path, std::string& error) {
  GError* failure = nullptr;
  if (gdk_pixbuf_save(const_cast<GdkPixbuf*>(picture), path.c_str(), "png", &failure, nullptr)) {
    return true;
  }
  error = failure != nullptr ? failure->message : "cannot write the file";
  if (failure != nullptr) g_error_free(failure);
  return false;
}

void RunScript(WebKitWebView* view, const std::string& body, GVariant* arguments, bool pageWorld,
               GCancellable* cancellable, ScriptDone done) {
  // A null world name selects the page's own scripts' world. The callback moves to the heap
  // because it must outlive this call; OnScriptDone() owns it from here.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), arguments,
      pageWorld ? nullptr : kScriptWorld, nullptr,
      cancellable, OnScriptDone, std::make_unique<ScriptDone>(std::move(done)).release());
}

}  // namespace demo_driver
