#ifndef DOWNLOAD_ENGINE_PROXY_MANAGER_H_
#define DOWNLOAD_ENGINE_PROXY_MANAGER_H_

#include <functional>
#include <memory>
#include <mutex>

#include "platform/proxy/proxy_settings.h"

namespace dle {

// The system's proxy settings for the requests of one file download. The platform reader is
// read afresh for every new request stream, so a change of the settings applies to the next
// stream and never to one already open.
// Thread safety: any thread; a snapshot handed out stays valid while its holder keeps it.
class ProxyManager {
 public:
  using Reader = std::function<platform::ProxySettings()>;

  explicit ProxyManager(Reader reader = [] { return platform::ReadProxySettings(); });

  void obtainProxySettings();
  void proxyHasChanged();
  // The settings for a new request stream: read again, then shared.
  std::shared_ptr<const platform::ProxySettings> gProxyDict();

 private:
  Reader reader_;
  std::mutex mutex_;
  std::shared_ptr<const platform::ProxySettings> settings_;  // guarded by mutex_
};

struct DleWorkingPreferences;

// The proxy settings of one file download, handed to every connection of it.
struct ProxyHolder {
  std::unique_ptr<ProxyManager> manager;
  DleWorkingPreferences* preferences = nullptr;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_PROXY_MANAGER_H_
