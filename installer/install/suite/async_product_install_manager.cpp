/*
 * Turns the XML of deployment events into progress on the view and changes of the workflow state,
 * and reads the driver XML paths of a products.xml. An event enters at processDeploymentEvent, is
 * parsed, and reaches handleAsyncProgress if its product code is ASYNC; there it counts only while
 * the state is INSTALLING_ASYNC_PRODUCT. End, Error and a progress of 100 or more lead to
 * INSTALL_PRODUCT. The products folder and the path list are shared under one mutex, and the
 * folder must be set before readProductsXml can find anything.
 */
#include "installer/install/suite/async_product_install_manager.h"

#include <cstdlib>

#include "foundation/files/file_utils.h"
#include "foundation/text/version_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"
#include "installer/install/suite/ovd_manager.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "AsyncProductInstallManager";

// The comparison is case-sensitive; a name not listed here becomes kOther, which
// handleAsyncProgress ignores without restarting the timer.
int32_t EventTypeOf(const std::string& name) {
  if (name == "Progress") return AsyncProgressMessage::kProgress;
  if (name == "End") return AsyncProgressMessage::kEnd;
  if (name == "Error") return AsyncProgressMessage::kError;
  if (name == "Start") return AsyncProgressMessage::kStart;
  return AsyncProgressMessage::kOther;
}

}  // namespace

AsyncProductInstallManager::AsyncProductInstallManager(
    ApplicationContext& context, OVDManager& ovdManager,
    std::function<bool()> productErrorOrConfirmationPending)
    : context_(context),
      ovdManager_(ovdManager),
      productErrorOrConfirmationPending_(std::move(productErrorOrConfirmationPending)) {}

bool AsyncProductInstallManager::isAsyncInstallSupported() const {
  if (context_.installMode == ApplicationContext::kInstallModeESD) return false;
  VersionInfo version;
  ParseVersionString(context_.getSelfUpdateVersion(), version);
  // Both parts must pass, so 5.1 and 6.2 are supported while 6.0 is not, its minor number being
  // zero.
  return version.major >= 5 && version.minor > 0;
}

bool AsyncProductInstallManager::parseAsyncMessage(const std::string& message,
                                                   AsyncProgressMessage& parsed) {
  XMLParser parser;
  bool ok = true;
  if (message.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Async Msg string is Empty ");
    ok = false;
  } else if (!parser.initWithXMLString(message)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Not able to init with XML String ");
    ok = false;
  }
  if (!ok) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Not able to parse Async Progress Msg : %s ", message.c_str());
    return false;
  }
  // The query results are not checked: well-formed XML without these elements still counts as
  // parsed, and the caller's filter and kOther deal with it.
  parser.stringValueForXQuery("/message/productCode", parsed.productCode);
  std::string eventType;
  parser.stringValueForXQuery("/message/eventType", eventType);
  parsed.eventType = EventTypeOf(eventType);
  if (parsed.eventType == AsyncProgressMessage::kProgress) {
    std::string progress;
    parser.stringValueForXQuery("/message/progress", progress);
    // atoi gives 0 for text that does not start with a number, which shows as the lowest position
    // of the bar.
    parsed.progress = std::atoi(progress.c_str());
  }
  return true;
}

void AsyncProductInstallManager::processDeploymentEvent(const std::string& message) {
  AsyncProgressMessage parsed;
  if (!parseAsyncMessage(message, parsed)) return;
  if (parsed.productCode == "ASYNC") handleAsyncProgress(parsed);
}

void AsyncProductInstallManager::handleAsyncProgress(const AsyncProgressMessage& message) {
  WorkflowManager& workflow = context_.workflowManager();
  // A late event must not pull a workflow that has moved on back to INSTALL_PRODUCT.
  if (workflow.getCurrentState() != INSTALLING_ASYNC_PRODUCT) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Got progress message after Async product installation is done.");
    return;
  }
  switch (message.eventType) {
    case AsyncProgressMessage::kStart:
      ovdManager_.resetZDSTimer();
      break;
    case AsyncProgressMessage::kProgress:
      if (message.progress < 100) {
        // Calling an empty std::function would throw, hence the test before the call. A held bar
        // skips the view only; the timer below restarts all the same.
        const bool held = productErrorOrConfirmationPending_ && productErrorOrConfirmationPending_();
        if (IViewMediator* view = context_.viewMediator(); view != nullptr && !held) {
          // Maps 0 to 99 onto 10 to 99 in whole numbers: 50 gives 45 + 10 = 55, and 99 gives 89 +
          // 10 = 99.
          view->updateAsyncProgress(message.progress * 90 / 100 + 10);
        }
      } else {
        workflow.setCurrentState(INSTALL_PRODUCT);
      }
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Async Progress %d",
                     message.progress);
      ovdManager_.resetZDSTimer();
      break;
    case AsyncProgressMessage::kEnd:
    case AsyncProgressMessage::kError:
      workflow.setCurrentState(INSTALL_PRODUCT);
      ovdManager_.resetZDSTimer();
      break;
    default:
      break;
  }
}

void AsyncProductInstallManager::setProductsFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  productsFolder_ = path;
}

int32_t AsyncProductInstallManager::readProductsXml() {
  std::string path;
  {
    // The path is copied so that the file is read and parsed without holding the mutex.
    std::lock_guard lock(mutex_);
    path = productsFolder_;
  }
  if (!path.empty()) FileUtils::AppendPathComponent(path, "products.xml");
  if (path.empty() || !FileUtils::PathExists(path)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Couldn't find any product.xml at %s", path.c_str());
    return 0;
  }
  XMLParser parser;
  std::vector<std::string> paths;
  // A file that parses but names no driver XML path is treated as invalid too; the list from an
  // earlier successful read then stays in place.
  if (!parser.initWithXMLPath(path) ||
      !parser.stringValueListForXQuery("//Products/Product/DriverXmlPath", paths) ||
      paths.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Invalid product.xml at %s", path.c_str());
    return 0;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Successfully parsed products.xml at %s", path.c_str());
  std::lock_guard lock(mutex_);
  driverXmlPaths_ = paths;
  return static_cast<int32_t>(paths.size());
}

std::vector<std::string> AsyncProductInstallManager::driverXmlPaths() const {
  std::lock_guard lock(mutex_);
  return driverXmlPaths_;
}
