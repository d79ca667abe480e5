#include "installer/install/other_installer_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/workflow_manager.h"
#include "installer/workflow/workflow_types.h"

namespace {

constexpr char kCategory[] = "OtherInstallerHandler";
constexpr char kErrorDetail[] = "BootsrapperLockAcquireFailed";
constexpr int32_t kErrorOtherInstallerRuns = 81;

// The holder reads "_IN" and waits long for a newcomer; the newcomer reads "_OUT" and gives up
// soon.
constexpr int kHolderPipeContext = 1;
constexpr int kSecondInstallerPipeContext = 3;
constexpr uint32_t kHolderWaitMs = 10000;
constexpr uint32_t kSecondInstallerWaitMs = 3000;

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// Removes the FIFO at `path` when it is one of ours; another user's stays.
void RemoveOwnFifo(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode) &&
      status.st_uid == geteuid()) {
    unlink(path.c_str());
  }
}

}  // namespace

OtherInstallerHandler::OtherInstallerHandler(ApplicationContext& context, std::string pipeFolder,
                                             OtherInstallerTiming timing)
    : context_(context),
      timing_(timing),
      pipeFolder_(std::move(pipeFolder)),
      bridge_(timing.bridge, pipeFolder_) {}

OtherInstallerHandler::~OtherInstallerHandler() {
  // The threads stop on their own: no flag left to go on, no bridge to wait for, nothing
  // cancelled in the middle of a call that may hold a lock.
  stopping_ = true;
  restart_ = false;
  running_ = false;
  { const std::lock_guard<std::mutex> lock(stopMutex_); }
  stopSignal_.notify_all();
  bridge_.abandon();
  if (server_.GetThreadHandle()) server_.Stop(nullptr, false);
  {
    const std::lock_guard<std::mutex> lock(readerMutex_);
    if (reader_.GetThreadHandle()) reader_.Stop(nullptr, false);
  }
  bridge_.closeBridge();
  // The holder's pair would otherwise stay behind for every later installer to meet.
  if (mode_ == kModeLockHolder) {
    for (const char* suffix : {"_IN", "_OUT"}) {
      RemoveOwnFifo(pipeFolder_ + "/" + pipeName_ + suffix);
    }
  }
}

bool OtherInstallerHandler::start(int32_t mode) {
  if (stopping_) return true;
  mode_ = mode;
  if (mode == kModeSecondInstaller) {
    startIpcReaderThread();
  } else if (mode == kModeLockHolder && !server_.GetThreadHandle()) {
    restart_ = true;
    if (!server_.Start(&OtherInstallerHandler::serverThreadProc, this, nullptr)) {
      Log(tarvo::kLogLevelError, "Failed to start otherinstaller serverThread");
    }
  }
  return true;
}

int OtherInstallerHandler::sendPacket(int32_t packetId, const std::string& text) {
  if (!bridge_.isOpen()) return -4;
  return bridge_.writePacket(MakeCBPacket(packetId, text));
}

void OtherInstallerHandler::serverThreadProc(void* self) {
  static_cast<OtherInstallerHandler*>(self)->runServer();
}

void OtherInstallerHandler::IpcReaderThread(void* self) {
  static_cast<OtherInstallerHandler*>(self)->runReader();
}

void OtherInstallerHandler::runServer() {
  // One second installer per round; a focus request opens the next round.
  while (restart_ && !stopping_) {
    restart_ = false;
    startIpcReaderThread();
    waitForIPCChannel();
  }
}

bool OtherInstallerHandler::startIpcReaderThread() {
  const std::lock_guard<std::mutex> lock(readerMutex_);
  // An earlier conversation has reached its end by now; its thread is joined before the next.
  if (reader_.GetThreadHandle()) reader_.Stop(nullptr, false);
  if (stopping_) return false;
  // Set before the thread runs, so that its loop cannot miss it.
  running_ = true;
  if (!reader_.Start(&OtherInstallerHandler::IpcReaderThread, this, nullptr)) {
    running_ = false;
    Log(tarvo::kLogLevelError, "Failed to start otherinstaller IpcReaderThread");
    return false;
  }
  return true;
}

void OtherInstallerHandler::waitForIPCChannel() {
  Log(tarvo::kLogLevelDebug, "Waiting for IPC channel to terminate.");
  {
    const std::lock_guard<std::mutex> lock(readerMutex_);
    if (reader_.GetThreadHandle()) reader_.Stop(nullptr, false);
  }
  if (bridge_.isOpen()) bridge_.closePipes();
}

void OtherInstallerHandler::runReader() {
  const bool holder = mode_ == kModeLockHolder;
  const int result =
      holder ? bridge_.initCommBridge(kHolderPipeContext, pipeName_, true, kHolderWaitMs)
             : bridge_.initCommBridge(kSecondInstallerPipeContext, pipeName_, true,
                                      kSecondInstallerWaitMs);
  if (result != 0) {
    // A holder that nobody came to within its wait, or that was stopped meanwhile, has met no
    // failure.
    const tarvo::LogLevel level = !holder || result != 4 ? tarvo::kLogLevelError
                                  : stopping_              ? tarvo::kLogLevelDebug
                                                           : tarvo::kLogLevelInfo;
    Log(level, "Error initializing OtherInstaller IPC");
    if (!holder && !stopping_) reportChannelFailure("commBridgeInitFailed", std::to_string(result));
  } else {
    if (holder) sendOtherInstallerActive();
    // A holder still busy with an earlier newcomer never answers; nobody waits for it forever.
    const auto answerDeadline = std::chrono::steady_clock::now() + timing_.answerWait;
    bool answered = holder;
    bool failed = false;
    while (running_) {
      CBPacket packet;
      const int status = bridge_.ReadPacket(packet);
      if (status == 0) answered = true;
      if (!answered && std::chrono::steady_clock::now() >= answerDeadline) {
        Log(tarvo::kLogLevelError, "No answer from the other installer");
        failed = true;
        break;
      }
      if (status < 0) {
        InstallerLogHook.function(tarvo::kLogLevelError, InstallerLogHook.module, kCategory, "",
                                  "IPCCommunications", "Error reading packet : %d", status);
        failed = true;
        break;
      }
      if (status == 0 && !processPacket(packet)) {
        failed = true;
        break;
      }
      if (pauseUnlessStopping()) break;
    }
    if (failed && !holder && !stopping_) reportChannelFailure("commBridgeIPCFailed", "");
  }
  if (bridge_.closeBridge() == 0) {
    Log(tarvo::kLogLevelTrace, "Successfully closed otherInstaller IPC channel");
  }
  running_ = false;
}

bool OtherInstallerHandler::processPacket(const CBPacket& packet) {
  switch (packet.packetId) {
    case kPacketOtherInstallerActive:
      handleOtherInstallerActiveMessage(packet.text);
      return true;
    case kPacketFocus:
      handleFocusMessage();
      return true;
    case CB_PktID_Terminate:
    case kPacketTerminate:
      Log(tarvo::kLogLevelInfo, "Error CB_PktID_Terminate");
      return false;
    default:
      Log(tarvo::kLogLevelInfo, "Unhandled IPC message: %d", packet.packetId);
      return true;
  }
}

void OtherInstallerHandler::sendOtherInstallerActive() {
  sendPacket(kPacketOtherInstallerActive, context_.configXml.getSapCode());
}

void OtherInstallerHandler::handleOtherInstallerActiveMessage(const std::string& productCode) {
  Log(tarvo::kLogLevelInfo, "Inside handleOtherInstallerActiveMessage");
  if (mode_ != kModeSecondInstaller) return;
  const std::string ownProductCode = context_.configXml.getSapCode();
  if (productCode == ownProductCode) {
    sendPacket(kPacketFocus, "");
    context_.ingestWrapper().sendEvent("", analytics_events::kBootStrap, "check",
                                       "installer-running", "yes", {});
    WorkflowManager& workflow = context_.workflowManager();
    if (context_.isSilent) {
      // Nobody sees the running installer come forward: to the script that started this run,
      // it failed for the lock the other one holds.
      workflow.setErrorDetail(kErrorDetail);
      workflow.handleError(kErrorOtherInstallerRuns, false);
    } else {
      workflow.setCurrentState(TERMINATE_WUR);
      workflow.setCurrentUIAction(UI_ACTION_NONE);
    }
  } else {
    Log(tarvo::kLogLevelInfo, "Other Installer of different product is running");
    reportChannelFailure("anotherProductInstaller", ownProductCode + ":" + productCode);
  }
  running_ = false;
}

void OtherInstallerHandler::handleFocusMessage() {
  Log(tarvo::kLogLevelInfo, "Inside handleFocusMessage");
  if (mode_ != kModeLockHolder) return;
  Log(tarvo::kLogLevelInfo, "bringApplicationToFront");
  if (IViewMediator* view = context_.viewMediator()) view->bringApplicationToFront(true);
  if (!stopping_) restart_ = true;
  running_ = false;
}

void OtherInstallerHandler::reportChannelFailure(const std::string& errorType,
                                                 const std::string& errorDescription) {
  WorkflowManager& workflow = context_.workflowManager();
  workflow.setErrorDetail(kErrorDetail);
  workflow.handleError(kErrorOtherInstallerRuns, true);
  AnalyticsParams params{{"event.error_type", errorType}};
  if (!errorDescription.empty()) params["event.error_desc"] = errorDescription;
  context_.ingestWrapper().sendEvent("", analytics_events::kBootStrap, "check", "installer-running",
                                     "no", params);
}

bool OtherInstallerHandler::pauseUnlessStopping() {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return stopSignal_.wait_for(lock, timing_.pollInterval, [this] { return stopping_.load(); });
}
