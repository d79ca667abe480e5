/*
 * Two host flags, root or not and child or not, decide what a process does here: refuse, skip the
 * channel, or start a worker that opens the pipe bridge and dispatches packets. The UI process
 * creates the FIFOs, gets the root child launched and then starts its worker; the child checks its
 * parent first and starts its worker even to deliver a refusal. Sends run on the caller's thread
 * and write to the same bridge the worker reads. The role, the bridge name and the result of the
 * parent check must be settled before the worker starts, because it reads them once at its
 * beginning.
 */
#include "installer/ipc/message_gateway.h"

#include <chrono>
#include <thread>
#include <utility>

#include "foundation/system/nev_utils.h"
#include "foundation/text/string_utils.h"
#include "installer/app/command_line_parser.h"
#include "installer/ipc/message_gateway_packets.h"
#include "installer/ipc/message_gateway_parent_check.h"
#include "installer/log/installer_log.h"

namespace {

constexpr char kCategory[] = "MessageGateway";
constexpr char kInvalidParentText[] = "InvalidParent";
// Bounds both the opening of the bridge and the wait after a refusal, so a refusing child stays at
// least as long as its peer may still be busy opening.
constexpr uint32_t kBridgeOpenTimeoutMs = 60000;
// With the default pause of 100 ms, ten rounds give a send 1 second. The opening may take 60
// seconds, so an early send can return -4 although the bridge opens later.
constexpr int kSendWaitRounds = 10;

// Contexts of the two ends of the bridge.
constexpr int kParentContext = 1;
constexpr int kChildContext = 3;

// `tag` names the operation for the lines that carry one.
template <typename... Args>
void Log(tarvo::LogLevel level, const char* tag, const char* format, Args... args) {
  InstallerLogHook.function(level, InstallerLogHook.module, kCategory, "", tag, format, args...);
}

std::string NewBridgeName() {
  std::string guid;
  StringUtils::utilCreateGUID(guid);
  return guid;
}

}  // namespace

MessageGateway::MessageGateway(std::unique_ptr<MessageGatewayHost> host,
                               MessageGatewayTiming timing)
    : host_(std::move(host)), timing_(timing), bridgeName_(NewBridgeName()),
      bridge_(timing.bridge) {}

// The join has to happen in this body: bridge_ is declared after worker_ and is therefore
// destroyed before it, while the worker still uses bridge_ and host_. The worker leaves its loop
// on shutdown, a read error or a closing packet, so destruction waits until one of these occurs.
MessageGateway::~MessageGateway() {
  waitForTermination();
  if (bridge_.isOpen()) bridge_.closePipes();
}

bool MessageGateway::InitMessageGateway(const CommandLineParser& parser) {
  std::string pipeName;
  // Without the option the GUID made in the constructor stays in use; that is the UI process's
  // normal case, and the name then goes to the child through the relaunch.
  if (parser.getArgumentValue("pipename", pipeName)) {
    const std::lock_guard<std::mutex> guard(mutex_);
    bridgeName_ = pipeName;
  }
  const bool admin = host_->isAdmin();
  const bool child = host_->isChildProcess();

  if (!admin && child) {
    Log(tarvo::kLogLevelError, "InitMessageGateway", "Not admin and child process. Error case.");
    host_->reportEvent(GatewayEvent::kNotAdminChild);
    return false;
  }
  if (!admin) {
    host_->reportEvent(GatewayEvent::kSecurityPrompt);
    // The FIFOs are ours before the root child exists, so it finds them owned by our user.
    const int created = CommBridge::createPipes(kParentContext, bridgeName());
    if (created != 0) {
      Log(tarvo::kLogLevelError, "", "Error initializing IPC");
      // The bridge's result becomes part of the text: a result of 5 gives
      // "-commBridgeInitFailed-5".
      fail("-commBridgeInitFailed-" + std::to_string(created));
      return false;
    }
    // The relaunch comes before the worker, so a refused prompt leaves no thread waiting for a
    // peer that was not started. As initialized_ is still false then, later sends return -4 at
    // once.
    if (!host_->elevateAndLaunchProcess(bridgeName())) {
      Log(tarvo::kLogLevelError, "", "User cancelled on the elevation prompt.");
      host_->reportEvent(GatewayEvent::kSecurityPromptRefused);
      setFailureText("-processLaunchFailed");
      return false;
    }
    Log(tarvo::kLogLevelInfo, "", "User provided credentials on the elevation prompt.");
    host_->reportEvent(GatewayEvent::kSecurityPromptAccepted);
    return startWorker();
  }
  if (child) {
    Log(tarvo::kLogLevelTrace, "", "Validating parent process");
    const std::optional<GatewayInvoker> invoker = host_->elevationInvoker();
    if (!invoker) {
      // Not started by the elevation path: no parent is known, and nobody is told.
      Log(tarvo::kLogLevelError, "InitMessageGateway", "No invoking process is known. Error case.");
      return false;
    }
    // Stored before the worker starts, since the worker reads it right after the bridge opens to
    // choose between refusing and conversing.
    parentValid_ = checkParent(*invoker, parser);
    // A child whose peer failed the check only tells it so; it never runs for that peer.
    return startWorker() && parentValid_;
  }
  // The result is not used: a root process goes on whether or not the helper could be installed.
  if (!host_->isMQTMode()) host_->blessHelperTool();
  host_->reportEvent(GatewayEvent::kSecurityPromptSkipped);
  Log(tarvo::kLogLevelInfo, "", "Admin and not child process. No need for IPC");
  return true;
}

bool MessageGateway::checkParent(const GatewayInvoker& invoker, const CommandLineParser& parser) {
  // The pipes of the user who asked for this child are the ones it opens.
  bridge_.acceptPipesOwnedBy(invoker.uid);
  pid_t parentPid = invoker.pid;
  std::string pidText;
  // The option replaces the process id but not the user. With an invoker of pid 500 and uid 501
  // and the option pid=620, process 620 is checked against user 501.
  if (parser.getArgumentValue("pid", pidText)) {
    parentPid = static_cast<pid_t>(StringUtils::utilStringToULong(pidText));
  }
  return IsValidParentProcess(parentPid, invoker.uid);
}

// Shared by both roles that need a channel. True means that the thread runs, not that the bridge
// is open; that shows later in the connection state.
bool MessageGateway::startWorker() {
  // Set first: the worker's own first sends must go out.
  initialized_ = true;
  bool started;
  {
    const std::lock_guard<std::mutex> guard(workerMutex_);
    started = worker_.Start(&MessageGateway::IPCCommunications, this, nullptr);
  }
  if (!started) {
    // Taken back so that sends fail immediately instead of waiting ten rounds for a bridge that
    // nobody will open.
    initialized_ = false;
    Log(tarvo::kLogLevelError, "InitMessageGateway", "Failed to start the worker Thread");
    Log(tarvo::kLogLevelError, "InitMessageGateway", "Failed to start listening to IPC Packets.");
    host_->reportEvent(GatewayEvent::kWorkerFailed);
    setFailureText("-listenIPCThreadFailed");
    return false;
  }
  Log(tarvo::kLogLevelDebug, "", "Successfully initialized MessageGateway.");
  return true;
}

// The thread takes a plain function and a pointer, so the gateway passes itself through; it must
// outlive the thread.
void MessageGateway::IPCCommunications(void* gateway) {
  static_cast<MessageGateway*>(gateway)->runWorker();
}

void MessageGateway::runWorker() {
  connectionState_ = kConnecting;
  const bool child = host_->isChildProcess();
  const int opened = bridge_.initCommBridge(child ? kChildContext : kParentContext, bridgeName(),
                                            true, kBridgeOpenTimeoutMs);
  if (opened != 0) {
    Log(tarvo::kLogLevelError, "IPCCommunications", "Error initializing IPC");
    std::string failure = "-commBridgeInitFailed-" + std::to_string(opened);
    std::string permission;
    // When the folder's permission can be read it is appended after the result, so the failure
    // text also tells the state of the private temporary directory.
    if (NEVUtils::getPrivateTmpDirectoryPermission(permission, InstallerLogHook)) {
      failure += "-" + permission;
    }
    fail(failure);
    return;
  }
  if (!parentValid_) {
    send(kGatewayInvalidParent, kInvalidParentText);
    // The peer may still be opening its side, which needs our read end: closing now would leave
    // it waiting out its opening's time-out instead of reading the refusal.
    awaitPeerAfterRefusal();
    bridge_.closeBridge();
    fail("-commBridgeIPCFailed");
    return;
  }
  // The start-up data goes first, before anyone who waits for the connection sends.
  if (!child) sendInitData();
  connectionState_ = kConnected;

  while (!host_->isShuttingDown()) {
    CBPacket packet;
    const int result = bridge_.ReadPacket(packet);
    // A negative result ends the conversation, 0 brings a packet to dispatch, and a positive one
    // leaves nothing to do this round.
    if (result < 0) {
      Log(tarvo::kLogLevelError, "IPCCommunications", "Error reading packet : %d", result);
      fail("-commBridgeIPCFailed-" + std::to_string(result));
      break;
    }
    if (result == 0 && !processIPCPacket(packet)) break;
    // The pause follows a handled packet too. At the default 100 ms that is at most ten packets a
    // second, so 30 waiting packets need about 3 seconds.
    std::this_thread::sleep_for(timing_.pollInterval);
  }
  if (bridge_.closeBridge() == 0) Log(tarvo::kLogLevelTrace, "", "Successfully closed IPC channel");
}

void MessageGateway::awaitPeerAfterRefusal() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBridgeOpenTimeoutMs);
  CBPacket packet;
  while (!host_->isShuttingDown() && std::chrono::steady_clock::now() < deadline) {
    // Only a result of 1 keeps the wait going. A packet (0) shows that the peer has its side open,
    // and an error that it has gone; either way the bridge may now be closed.
    if (bridge_.ReadPacket(packet) != 1) return;
    std::this_thread::sleep_for(timing_.pollInterval);
  }
}

// Runs on the worker's thread, so a slow host handler delays the packets behind it. Only the two
// closing packets return false, which makes runWorker leave its loop.
bool MessageGateway::processIPCPacket(const CBPacket& packet) {
  switch (packet.packetId) {
    case kGatewayStartupData:
      // Start-up data that reaches a parent is dropped, but the conversation goes on.
      if (host_->isChildProcess()) host_->applyInitData(ParseInitDataXml(packet.text));
      return true;
    case kGatewayMessageFromView:
    case kGatewayMessageForView: {
      const bool fromView = packet.packetId == kGatewayMessageFromView;
      const GatewayPageMessage message = ParsePageMessageXml(packet.text);
      Log(tarvo::kLogLevelInfo, "", "Message received from other viewMediator: '%s' fromView:%d",
          message.message.c_str(), fromView ? 1 : 0);
      if (fromView) {
        host_->processMessageFromView(message.message, message.data);
      } else {
        host_->sendMessageToView(message.message, message.data);
      }
      return true;
    }
    case kGatewayTerminate:
    case kGatewayInvalidParent:
      // This is also how the UI process learns that the child refused it; both packets leave the
      // same failure text, without a number.
      bridge_.closePipes();
      Log(tarvo::kLogLevelInfo, "", "Error CB_PktID_Terminate");
      fail("-commBridgeIPCFailed");
      return false;
    case kGatewayStateBlock:
      host_->syncStateFromPeer(packet.text);
      return true;
    case kGatewayProxyData:
      host_->applyProxyData(ParseProxyDataXml(packet.text));
      return true;
    case kGatewayProgressBlock:
      host_->syncProgressFromPeer(packet.text);
      return true;
    case kGatewaySelfUpdateVersion:
      host_->setSelfUpdateVersion(packet.text);
      return true;
    default:
      Log(tarvo::kLogLevelInfo, "", "Unhandled IPC message: %d", packet.packetId);
      // An unknown packet is logged and skipped, so it does not end the channel.
      return true;
  }
}

bool MessageGateway::sendPacket(int id, const std::string& text) {
  return send(id, text) == 0;
}

int MessageGateway::send(int32_t packetId, const std::string& text) {
  if (!initialized_) return -4;
  for (int round = 0; round < kSendWaitRounds && !bridge_.isOpen(); ++round) {
    std::this_thread::sleep_for(timing_.sendWaitPause);
  }
  if (!bridge_.isOpen()) return -4;
  return bridge_.writePacket(MakeCBPacket(packetId, text));
}

void MessageGateway::sendMessageToOtherViewMediator(const std::string& name,
                                                    const std::string& data, bool fromView) {
  Log(tarvo::kLogLevelInfo, "", "Sending message to other viewMediator: '%s' fromView:%d",
      name.c_str(), fromView ? 1 : 0);
  send(fromView ? kGatewayMessageFromView : kGatewayMessageForView,
             BuildPageMessageXml({name, data}));
}

void MessageGateway::sendInitData() {
  // The worker checks the role as well; this guard covers callers that come through the interface.
  if (host_->isChildProcess()) return;
  send(kGatewayStartupData, BuildInitDataXml(host_->collectInitData()));
}

void MessageGateway::sendProxyData() {
  send(kGatewayProxyData, BuildProxyDataXml(host_->proxyData()));
}

int MessageGateway::setSelfUpdateVersion(const std::string& version) {
  // The local value is set first and stays set even when the send fails; the result speaks of the
  // send alone.
  host_->setSelfUpdateVersion(version);
  return send(kGatewaySelfUpdateVersion, version);
}

void MessageGateway::waitForTermination() {
  Log(tarvo::kLogLevelDebug, "", "Waiting for IPC channel to terminate.");
  // Held during the whole stop, so a second caller waits for the first, and a start cannot overlap
  // a stop. The worker must not call this, as it would wait for its own end.
  const std::lock_guard<std::mutex> guard(workerMutex_);
  if (worker_.GetThreadHandle()) worker_.Stop(nullptr, false);
}

std::string MessageGateway::getLastFailureText() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return lastFailureText_;
}

std::string MessageGateway::bridgeName() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return bridgeName_;
}

void MessageGateway::setFailureText(const std::string& text) {
  const std::lock_guard<std::mutex> guard(mutex_);
  lastFailureText_ = text;
}

void MessageGateway::fail(const std::string& failureText) {
  // The text is stored before the state changes, so a thread that sees the connection drop finds
  // the reason already there.
  setFailureText(failureText);
  connectionState_ = kNotConnected;
}
