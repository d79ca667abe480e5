/*
 * Builds the WebKit context that a view runs in. Session, sandbox, proxy and extension settings
 * are all made before the context is returned, so they are in place when its first web process
 * starts. The proxy settings are applied once per context and not updated here afterwards.
 */
#include "platform/webview/web_context.h"

#include <algorithm>
#include <vector>

#include "platform/proxy/proxy_settings.h"
#include "platform/settings/running_bundle.h"

namespace platform {
namespace {

void ApplyProxySettings(WebKitWebContext* context) {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  const ProxySettings proxies = ReadProxySettings();
  const bool bypassAll =
      std::find(proxies.noProxy.begin(), proxies.noProxy.end(), "*") != proxies.noProxy.end();
  if (bypassAll || (!proxies.http.enabled && !proxies.https.enabled)) {
    // Direct connections are asked for outright, because the toolkit's default mode would follow
    // the system's proxy settings.
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                           nullptr);
    return;
  }
  std::vector<const char*> ignore;
  for (const std::string& host : proxies.noProxy) ignore.push_back(host.c_str());
  // The toolkit expects a null-terminated array; the pointers borrow from proxies.noProxy, which
  // must outlive their use.
  ignore.push_back(nullptr);
  // There is no default proxy, so a scheme without one of its own connects directly: with only
  // https enabled, http requests use no proxy.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, ignore.data());
  if (proxies.http.enabled) {
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxies.http.url.c_str());
  }
  if (proxies.https.enabled) {
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https",
                                                       proxies.https.url.c_str());
  }
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace

WebKitWebContext* NewWebContext(const std::string& origin) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  ApplyProxySettings(context);
  if (!origin.empty()) {
    const std::string folder = WebExtensionFolder();
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    // The context takes over the new floating variant, so there is nothing to unref here.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(origin.c_str()));
  }
  return context;
}

std::string WebExtensionFolder() {
  const std::string bundle = RunningBundlePath();
  // A bundle at /opt/App.app gives /opt/App.app/Contents/Frameworks/WebExtensions.
  if (!bundle.empty()) return bundle + "/Contents/Frameworks/WebExtensions";
  return ZOV_WEB_EXTENSION_FOLDER;
}

}  // namespace platform
