#ifndef PLATFORM_WEBVIEW_EXTRA_CA_TRUST_H_
#define PLATFORM_WEBVIEW_EXTRA_CA_TRUST_H_

#include <webkit2/webkit2.h>

#include <string>

namespace platform {

// The web views trust what the HTTP layer trusts: a server certificate that the toolkit refused
// is let through for its host when it chains to a certificate authority of the settings'
// extraCaBundle (the tests' and the demo's services) and names the host of `uri`. Returns
// whether `context` now allows it. Main thread only.
bool AllowIfIssuedByExtraCa(WebKitWebContext* context, GTlsCertificate* certificate,
                            const std::string& uri);

}  // namespace platform

#endif  // PLATFORM_WEBVIEW_EXTRA_CA_TRUST_H_
