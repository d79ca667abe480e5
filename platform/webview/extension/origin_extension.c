/* Loaded by the web processes of views that present an origin: sets that origin as the
 * "Origin" of every http and https request that has none, or only a local page's ("file:..."
 * or "null"), so that the services see the installer's web origin. */
#include <string.h>
#include <webkit2/webkit-web-extension.h>

static gboolean NeedsOrigin(const char* current) {
  return current == NULL || strstr(current, "file:") != NULL || strcmp(current, "null") == 0;
}

static gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                              WebKitURIResponse* redirect, gpointer origin) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == NULL || (!g_str_has_prefix(uri, "http://") && !g_str_has_prefix(uri, "https://"))) {
    return FALSE;
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (headers != NULL && NeedsOrigin(soup_message_headers_get_one(headers, "Origin"))) {
    soup_message_headers_replace(headers, "Origin", (const char*)origin);
  }
  return FALSE;
}

static void OnPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer origin) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), origin);
}

static void FreeOrigin(gpointer origin, GClosure* closure) { g_free(origin); }

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    const GVariant* data) {
  if (data == NULL || !g_variant_is_of_type((GVariant*)data, G_VARIANT_TYPE_STRING)) return;
  const char* origin = g_variant_get_string((GVariant*)data, NULL);
  if (origin[0] == '\0') return;
  /* Kept for the life of the web process. */
  g_signal_connect_data(extension, "page-created", G_CALLBACK(OnPageCreated), g_strdup(origin),
                        FreeOrigin, 0);
}
