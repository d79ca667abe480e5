#ifndef PLATFORM_WEBVIEW_WEB_VIEW_WIDGET_H_
#define PLATFORM_WEBVIEW_WEB_VIEW_WIDGET_H_

#include <gtk/gtk.h>

#include "platform/webview/web_view.h"

namespace platform {

// The toolkit widget of a web view, for the platform layers that place or drive it.
GtkWidget* WebViewWidget(WebView& view);

}  // namespace platform

#endif  // PLATFORM_WEBVIEW_WEB_VIEW_WIDGET_H_
