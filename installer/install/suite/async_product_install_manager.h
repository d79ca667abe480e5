#ifndef INSTALLER_INSTALL_SUITE_ASYNC_PRODUCT_INSTALL_MANAGER_H_
#define INSTALLER_INSTALL_SUITE_ASYNC_PRODUCT_INSTALL_MANAGER_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ApplicationContext;
class OVDManager;

// The parsed body of a deployment event.
struct AsyncProgressMessage {
  static constexpr int32_t kStart = 0;
  static constexpr int32_t kProgress = 1;
  static constexpr int32_t kEnd = 2;
  static constexpr int32_t kError = 3;
  static constexpr int32_t kOther = -1;

  std::string productCode;
  int32_t eventType = kOther;
  int32_t progress = 0;
};

// Decides whether the product is installed by the desktop service on its own, turns the
// service's deployment events into progress and state changes, and counts the products of an
// ESD layout.
// Thread safety: processDeploymentEvent runs on the message library's thread; the rest on the
// workflow thread or during pre-initialisation.
class AsyncProductInstallManager {
 public:
  // `productErrorOrConfirmationPending` tells whether the product install shows an error or
  // waits for a confirmation; empty: never.
  AsyncProductInstallManager(ApplicationContext& context, OVDManager& ovdManager,
                             std::function<bool()> productErrorOrConfirmationPending);

  bool isAsyncInstallSupported() const;
  void processDeploymentEvent(const std::string& message);
  static bool parseAsyncMessage(const std::string& message, AsyncProgressMessage& parsed);
  void handleAsyncProgress(const AsyncProgressMessage& message);
  void setProductsFolder(const std::string& path);
  int32_t readProductsXml();
  std::vector<std::string> driverXmlPaths() const;

 private:
  ApplicationContext& context_;
  OVDManager& ovdManager_;
  std::function<bool()> productErrorOrConfirmationPending_;
  mutable std::mutex mutex_;
  std::string productsFolder_;
  std::vector<std::string> driverXmlPaths_;
};

#endif  // INSTALLER_INSTALL_SUITE_ASYNC_PRODUCT_INSTALL_MANAGER_H_
