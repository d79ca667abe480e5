#ifndef INSTALLER_WORKFLOW_PRODUCT_INSTALL_INTERFACE_H_
#define INSTALLER_WORKFLOW_PRODUCT_INSTALL_INTERFACE_H_

#include <string>

// What the workflow asks of the product install through the desktop application.
// Thread safety: any thread.
class IProductInstallManager {
 public:
  // Product actions.
  static constexpr int kInstall = 0;
  static constexpr int kLaunch = 1;
  static constexpr int kCancel = 2;

  virtual ~IProductInstallManager() = default;
  virtual void productPerformAction(int action) = 0;
  // Shows the product-install error alert of `code`, with `detail` as its parameter.
  virtual void showProductError(int code, const std::string& detail) = 0;
};

#endif  // INSTALLER_WORKFLOW_PRODUCT_INSTALL_INTERFACE_H_
