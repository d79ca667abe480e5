#ifndef INSTALLER_INSTALL_OTHER_INSTALLER_HANDLER_H_
#define INSTALLER_INSTALL_OTHER_INSTALLER_HANDLER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/threads/utility_thread.h"
#include "installer/ipc/comm_bridge.h"

class ApplicationContext;

// The pauses of the channel; tests shorten them.
struct OtherInstallerTiming {
  // Between two looks at the bridge's queue.
  std::chrono::milliseconds pollInterval{100};
  // How long a second installer, once connected, waits for the holder to say who it is.
  std::chrono::milliseconds answerWait{3000};
  CommBridgeTiming bridge;
};

// The channel between two installers over a fixed FIFO pair. The installer that holds the
// bootstrapper lock (mode 0) serves it: it waits up to 10 s for a second installer, tells it its
// product code, and when asked comes to the front and serves the next one. A second installer
// (mode 1) reaches the holder within 3 s: for the same product it asks the holder to come to
// the front and ends itself; otherwise, or when the holder cannot be reached, it reports that
// another installer runs (error 81, retryable).
//
// Thread safety: start from the workflow thread; the reader and server threads report into the
// workflow. Destruction stops both threads cooperatively and joins them; the context destroys
// the handler before the workflow, the view and the analytics it reports to.
class OtherInstallerHandler {
 public:
  static constexpr const char* OTHER_INSTALLER_PIPE = "{FF13E221-4279-40E1-BC6C-325B1A34EB3D}";

  static constexpr int32_t kModeLockHolder = 0;
  static constexpr int32_t kModeSecondInstaller = 1;
  static constexpr int32_t kModeNotStarted = 2;

  static constexpr int32_t kPacketOtherInstallerActive = 1;
  static constexpr int32_t kPacketFocus = 2;
  static constexpr int32_t kPacketTerminate = 5;

  // `pipeFolder` holds the FIFO pair ("/tmp" on a real machine).
  OtherInstallerHandler(ApplicationContext& context, std::string pipeFolder,
                        OtherInstallerTiming timing = {});
  ~OtherInstallerHandler();
  OtherInstallerHandler(const OtherInstallerHandler&) = delete;
  OtherInstallerHandler& operator=(const OtherInstallerHandler&) = delete;

  // Mode 1 starts the reader thread, mode 0 the server thread. Always true; a thread that
  // cannot start is logged.
  bool start(int32_t mode);
  // -4 when the channel is not open, else the bridge's result.
  int sendPacket(int32_t packetId, const std::string& text);

  int32_t mode() const { return mode_; }
  bool isRunning() const { return running_; }

 private:
  static void serverThreadProc(void* self);
  static void IpcReaderThread(void* self);
  void runServer();
  void runReader();
  bool startIpcReaderThread();
  void waitForIPCChannel();
  // True while the conversation goes on.
  bool processPacket(const CBPacket& packet);
  void handleOtherInstallerActiveMessage(const std::string& productCode);
  void handleFocusMessage();
  void sendOtherInstallerActive();
  void reportChannelFailure(const std::string& errorType, const std::string& errorDescription);
  // Waits one poll interval; true (at once) when the handler is being destroyed.
  bool pauseUnlessStopping();

  ApplicationContext& context_;
  const OtherInstallerTiming timing_;
  // Set before the reader starts; cleared to end its loop.
  std::atomic<bool> running_{false};
  std::atomic<int32_t> mode_{kModeNotStarted};
  const std::string pipeName_ = OTHER_INSTALLER_PIPE;
  const std::string pipeFolder_;
  CommBridge bridge_;
  // Guards starting and joining the reader, which the workflow, server and destroying threads
  // may each do.
  std::mutex readerMutex_;
  UtilityThread reader_{false};
  UtilityThread server_{false};
  std::atomic<bool> restart_{true};
  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
};

#endif  // INSTALLER_INSTALL_OTHER_INSTALLER_HANDLER_H_
