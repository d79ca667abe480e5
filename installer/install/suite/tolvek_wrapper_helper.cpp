/*
 * Binds the message library at run time and turns its plain C callback into calls on the routes. A
 * file-wide pointer names the helper that receives, and one reader-writer lock guards both that
 * pointer and the routes. Incoming messages go from tolvekMessageCallback through dispatch to a
 * route, while outgoing ones go straight to the library. A helper serves one successful start and
 * one close, after which it stays closed.
 */
#include "installer/install/suite/tolvek_wrapper_helper.h"

#include <mutex>
#include <shared_mutex>

#include "foundation/files/file_utils.h"
#include "installer/log/installer_log.h"

namespace {

constexpr char kCategory[] = "TolvekWrapperHelper";

// The helper that receives. Routes run under the shared lock, so close() (exclusive) cannot
// return while one runs.
std::shared_mutex gReceiverMutex;
TolvekWrapperHelper* gReceiver = nullptr;

// Empty when the common folder can't be found; initialize() then hands that empty path to Load.
std::string DefaultLibraryPath() {
  std::string path;
  if (!FileUtils::GetFolderPath(FOLDER_ZELVO_DESKTOP_COMMON, path)) return "";
  FileUtils::AppendPathComponent(path, "KSD");
  FileUtils::AppendPathComponent(path, TolvekWrapperHelper::kLibraryName);
  return path;
}

}  // namespace

TolvekWrapperHelper::TolvekWrapperHelper(std::function<bool()> shuttingDown,
                                         std::string libraryPath)
    : shuttingDown_(std::move(shuttingDown)), libraryPath_(std::move(libraryPath)) {}

// closeTolvek_ points into the library, so close() has to run while it is still loaded.
TolvekWrapperHelper::~TolvekWrapperHelper() {
  close();
  library_.Unload();
}

bool TolvekWrapperHelper::initialize() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory, "initialize TolvekWrapper");
  if (initialized_) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                   "Already initialized. return");
    return true;
  }
  // close() clears initialized_, so a closed helper gets this far and is refused. A start that
  // merely failed leaves closed_ false and may be tried again.
  if (closed_) return false;
  const std::string path = libraryPath_.empty() ? DefaultLibraryPath() : libraryPath_;
  if (!library_.Load(path)) {
    if (!library_.LastError().empty()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "Could not load library %s : Error : %s", kLibraryName,
                     library_.LastError().c_str());
    }
    return false;
  }
  // All three functions are resolved before any is called, so a library that lacks one is rejected
  // without having been started.
  initializeTolvek_ =
      reinterpret_cast<InitializeTolvekFunction>(library_.GetSymbol("initializeTolvek"));
  if (initializeTolvek_ == nullptr) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Could not get handle to %s lib function initializeTolvek() !", kLibraryName);
    return false;
  }
  closeTolvek_ = reinterpret_cast<CloseTolvekFunction>(library_.GetSymbol("closeTolvek"));
  if (closeTolvek_ == nullptr) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Could not get handle to %s lib function closeTolvek() !", kLibraryName);
    return false;
  }
  sendMessage_ = reinterpret_cast<SendMessageFunction>(library_.GetSymbol("sendMessage"));
  if (sendMessage_ == nullptr) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Could not get handle to %s lib function sendMessage() !", kLibraryName);
    return false;
  }
  {
    // Registered before the library starts, because a message that arrives during the start would
    // be dropped without a receiver. The lock is released again first, since the callback needs it
    // shared.
    std::unique_lock lock(gReceiverMutex);
    gReceiver = this;
  }
  if (initializeTolvek_(&InstallerLogCallback, kClientName, &TolvekWrapperHelper::tolvekMessageCallback) != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "%s lib function initializeTolvek() returned error!", kLibraryName);
    std::unique_lock lock(gReceiverMutex);
    // Another helper may have registered itself in the meantime; its place is left alone.
    if (gReceiver == this) gReceiver = nullptr;
    return false;
  }
  initialized_ = true;
  return true;
}

void TolvekWrapperHelper::close() {
  // The exchange lets one caller through and makes dispatch() and sendSuiteMessage() refuse
  // messages from here on. It also bars a later initialize() when none has succeeded yet.
  if (closed_.exchange(true)) return;
  // The library's thread is the one that calls in: it ends before anything it reaches goes.
  if (initialized_ && closeTolvek_ != nullptr) closeTolvek_();
  {
    // Taken only after closeTolvek_ has returned. Held across that call, it would block a callback
    // waiting for the shared lock while the library waits for its thread to end.
    std::unique_lock lock(gReceiverMutex);
    if (gReceiver == this) gReceiver = nullptr;
  }
  initialized_ = false;
}

// The exclusive lock waits for a running route to finish, so a route that called this would wait
// for itself.
void TolvekWrapperHelper::setRoutes(TolvekMessageRoutes routes) {
  std::unique_lock lock(gReceiverMutex);
  routes_ = std::move(routes);
}

void TolvekWrapperHelper::sendSuiteMessage(const std::string& name, const std::string& data) {
  if (!initialized_ || closed_ || sendMessage_ == nullptr) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "sending Msg to AppsBL %s",
                 name.c_str());
  const TolvekSuiteMessage message{name.c_str(), data.c_str(), kTarget, "", 0};
  sendMessage_(&message);
}

// A record without a name is ignored; one without data is passed on with empty text.
void TolvekWrapperHelper::tolvekMessageCallback(const TolvekSuiteMessage* message) {
  if (message == nullptr || message->name == nullptr) return;
  const std::string name = message->name;
  const std::string data = message->data != nullptr ? message->data : "";
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory, "Msg received: %s  !",
                 name.c_str());
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory, "Msg data: %s  !",
                 data.c_str());
  std::shared_lock lock(gReceiverMutex);
  if (gReceiver != nullptr) gReceiver->dispatch(name, data);
}

// Runs with gReceiverMutex held shared by the callback, so routes_ can't change meanwhile. A
// message with another name, or with an empty route, is dropped.
void TolvekWrapperHelper::dispatch(const std::string& name, const std::string& data) {
  if (closed_ || (shuttingDown_ && shuttingDown_())) return;
  if (name == suite_messages::kDeploymentEvent) {
    if (routes_.deploymentEvent) routes_.deploymentEvent(data);
  } else if (name == suite_messages::kAppsUILoaded) {
    if (routes_.appsUILoaded) routes_.appsUILoaded();
  } else if (name == suite_messages::kRegistrationAck) {
    // The acknowledgement's own data is discarded: sent with "<x/>", it still reaches the route as
    // (0, "").
    if (routes_.appsBLMessage) routes_.appsBLMessage(0, "");
  } else if (name == suite_messages::kStatus) {
    if (routes_.appsBLMessage) routes_.appsBLMessage(1, data);
  }
}
