/*
 * Lets a web view accept a server certificate that chains to an authority in the configured extra
 * bundle. AllowIfIssuedByExtraCa takes the host and port from the URI, verifies the chain against
 * the bundle for that host, and only then registers an exception with the WebKit context. Any
 * missing input or failed step returns false and registers nothing.
 */
#include "platform/webview/extra_ca_trust.h"

#include <memory>

#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// GUri is reference-counted but is not a GObject, so g_object_unref cannot release it.
struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

bool AllowIfIssuedByExtraCa(WebKitWebContext* context, GTlsCertificate* certificate,
                            const std::string& uri) {
  const std::string& bundle = GetPlatformSettings().extraCaBundle;
  // With no bundle configured this path is off, and no certificate gains an exception.
  if (bundle.empty() || certificate == nullptr || context == nullptr) return false;
  const std::unique_ptr<GUri, UriUnref> parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed || g_strcmp0(g_uri_get_scheme(parsed.get()), "https") != 0 ||
      g_uri_get_host(parsed.get()) == nullptr) {
    return false;
  }
  const std::string host = g_uri_get_host(parsed.get());
  const int port = g_uri_get_port(parsed.get());
  // The bundle is loaded on each call; a file that cannot be loaded gives null and so a refusal.
  const GObjectPtr<GTlsDatabase> authorities(g_tls_file_database_new(bundle.c_str(), nullptr));
  if (!authorities) return false;
  const GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443)));
  // Every fault counts (unknown authority, wrong name, expired, revoked): only a clean chain to
  // one of the bundle's authorities for this very host is allowed.
  const GTlsCertificateFlags faults = g_tls_database_verify_chain(
      authorities.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
      nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  if (faults != 0) return false;
  // The exception covers this certificate on this host only, so another certificate from the same
  // host has to be verified anew.
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  return true;
}

}  // namespace platform
