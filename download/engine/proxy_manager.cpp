/*
 * Reads proxy settings through the supplied reader and publishes them as an immutable shared
 * snapshot.
 */
#include "download/engine/proxy_manager.h"

#include <utility>

namespace dle {

ProxyManager::ProxyManager(Reader reader) : reader_(std::move(reader)) {
  obtainProxySettings();
}

void ProxyManager::obtainProxySettings() {
  proxyHasChanged();
}

void ProxyManager::proxyHasChanged() {
  // Read before locking, so a slow reader does not hold up threads that need mutex_.
  auto fresh = std::make_shared<const platform::ProxySettings>(reader_());
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = std::move(fresh);
}

std::shared_ptr<const platform::ProxySettings> ProxyManager::gProxyDict() {
  proxyHasChanged();
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

}  // namespace dle
