/*
 * Keeps the registered views and one pair of proxy credentials in a singleton that is deleted when
 * a removal leaves no views. One lock guards the pointer to the singleton and another, inside it,
 * guards its contents. Where both are held, the pointer's lock is taken first; keep that order, or
 * two threads could block each other.
 */
#include "ui/html_view_proxy_manager.h"

#include <algorithm>

namespace {

// The singleton and the lock that guards the pointer to it.
std::mutex& InstanceMutex() {
  // A function-local static is built on first use, so this works even when called during static
  // initialisation.
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<HTMLViewProxyManager>& Instance() {
  static std::unique_ptr<HTMLViewProxyManager> instance;
  return instance;
}

}  // namespace

HTMLViewProxyManager* HTMLViewProxyManager::getHTMLViewProxyManagerInstance() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (!Instance()) Instance() = std::make_unique<HTMLViewProxyManager>();
  return Instance().get();
}

void HTMLViewProxyManager::addWebViewReference(platform::WebView* webView) {
  HTMLViewProxyManager* manager = getHTMLViewProxyManagerInstance();
  std::lock_guard<std::mutex> lock(manager->mutex_);
  auto& views = manager->webViewInstances;
  // Registering twice keeps one entry, so a single removal is enough.
  if (std::find(views.begin(), views.end(), webView) == views.end()) views.push_back(webView);
}

void HTMLViewProxyManager::removeWebViewReference(platform::WebView* webView) {
  std::lock_guard<std::mutex> instanceLock(InstanceMutex());
  HTMLViewProxyManager* manager = Instance().get();
  if (manager == nullptr) return;
  bool empty = false;
  {
    // This lock lives inside the manager, so the block must end before the reset below: destroying
    // a mutex that is still locked is undefined behaviour.
    std::lock_guard<std::mutex> lock(manager->mutex_);
    auto& views = manager->webViewInstances;
    views.erase(std::remove(views.begin(), views.end(), webView), views.end());
    empty = views.empty();
  }
  if (empty) Instance().reset();
}

bool HTMLViewProxyManager::credentialsForWebView(platform::WebView* webView, std::string& user,
                                                 std::string& password) {
  // Held to the end so that the singleton cannot be deleted between the lookup and the copying. On
  // false, both output strings are left as they were.
  std::lock_guard<std::mutex> instanceLock(InstanceMutex());
  HTMLViewProxyManager* manager = Instance().get();
  if (manager == nullptr) return false;
  std::lock_guard<std::mutex> lock(manager->mutex_);
  const auto& views = manager->webViewInstances;
  if (std::find(views.begin(), views.end(), webView) == views.end()) return false;
  user = manager->authProxyUserName;
  password = manager->authProxyPassword;
  return true;
}

void HTMLViewProxyManager::setProxyCrdentials(const std::string& user,
                                              const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  authProxyUserName = user;
  authProxyPassword = password;
}

std::string HTMLViewProxyManager::getProxyUsername() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authProxyUserName;
}

std::string HTMLViewProxyManager::getProxyPassword() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authProxyPassword;
}

std::vector<platform::WebView*> HTMLViewProxyManager::getWebViewInstances() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return webViewInstances;
}
