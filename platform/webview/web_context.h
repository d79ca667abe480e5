#ifndef PLATFORM_WEBVIEW_WEB_CONTEXT_H_
#define PLATFORM_WEBVIEW_WEB_CONTEXT_H_

#include <webkit2/webkit2.h>

#include <string>

namespace platform {

// A new web context, for one view that presents `origin` ("" for none): an ephemeral session
// (no disk cache, cookies or credentials kept), the document-viewer cache model, web processes
// in the sandbox, the machine's proxy settings, and, with an origin, the web-process extension
// that sets it on requests. The caller owns the reference. Main thread only.
WebKitWebContext* NewWebContext(const std::string& origin);

// The folder the "Origin" web-process extension is loaded from: Contents/Frameworks/
// WebExtensions of the running bundle, else the build's copy of that folder.
std::string WebExtensionFolder();

}  // namespace platform

#endif  // PLATFORM_WEBVIEW_WEB_CONTEXT_H_
