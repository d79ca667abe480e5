#ifndef PLATFORM_WEBVIEW_LOAD_ERROR_CODES_H_
#define PLATFORM_WEBVIEW_LOAD_ERROR_CODES_H_

#include <glib.h>

namespace platform {

// The URL-loading code of a failed load (see web_view.h): the one table from the toolkit's
// network, resolver, TLS and web-view errors to the codes the installer reports.
int UrlErrorCodeFor(const GError* error);

}  // namespace platform

#endif  // PLATFORM_WEBVIEW_LOAD_ERROR_CODES_H_
