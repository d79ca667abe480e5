/*
 * Turns a toolkit GError into one kUrlError code, choosing by domain and then by code; null and
 * unlisted errors become kUrlErrorUnknown.
 */
#include "platform/webview/load_error_codes.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "platform/webview/web_view.h"

namespace platform {

int UrlErrorCodeFor(const GError* error) {
  if (error == nullptr) return kUrlErrorUnknown;
  // Codes are plain numbers that repeat between domains, so the domain must match before a code
  // means anything.
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
        return kUrlErrorCannotConnectToHost;
      case G_IO_ERROR_TIMED_OUT:
        return kUrlErrorTimedOut;
      case G_IO_ERROR_CANCELLED:
        return kUrlErrorCancelled;
      default:
        return kUrlErrorUnknown;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) {
    // A name not found and a temporary resolver failure both count as host not found.
    return error->code == G_RESOLVER_ERROR_INTERNAL ? kUrlErrorUnknown : kUrlErrorCannotFindHost;
  }
  if (error->domain == G_TLS_ERROR) return kUrlErrorServerCertificateUntrusted;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return kUrlErrorCancelled;
  }
  return kUrlErrorUnknown;
}

}  // namespace platform
