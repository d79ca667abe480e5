#ifndef INSTALLER_IPC_COMM_BRIDGE_H_
#define INSTALLER_IPC_COMM_BRIDGE_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/threads/named_lock.h"
#include "foundation/threads/utility_thread.h"
#include "installer/ipc/cb_message_queue.h"
#include "installer/ipc/cb_packet.h"
#include "platform/files/scoped_fd.h"

// The pauses of a bridge; tests shorten them.
struct CommBridgeTiming {
  // After every try to open the write end.
  std::chrono::microseconds openRetryPause{500000};
  // After a write that would block or wrote only part of what was left.
  std::chrono::microseconds writeRetryPause{10000};
  // Before each header is read.
  std::chrono::microseconds headerPause{5000};
  // Between partial reads of a body.
  std::chrono::microseconds bodyPause{500};
};

// A message channel between two processes of this machine over a pair of FIFOs (in /tmp unless
// the owner names another folder): one
// side reads "<name>_IN" and writes "<name>_OUT", its peer the other way round. A reader thread
// turns the incoming bytes into packets and queues them; the owner polls the queue with
// ReadPacket and writes whenever it likes. A failed conversation (peer gone, invalid header,
// read or write error) queues a terminate packet with a notice text and closes the bridge.
//
// A FIFO is opened only when it is a FIFO, owned by this process's user (or by the peer's user
// given to acceptPipesOwnedBy) and closed to group and others.
//
// Thread safety: writePacket, ReadPacket and closePipes from any thread; initCommBridge and
// closeBridge from the owner, never at the same time as each other. Writers never interleave.
class CommBridge {
 public:
  using NotificationCallback = void (*)(void* userData);

  static constexpr const char* kDefaultPipeFolder = "/tmp";

  // `pipeFolder` holds the FIFO pair.
  explicit CommBridge(CommBridgeTiming timing = {}, std::string pipeFolder = kDefaultPipeFolder);
  // Closes the bridge and joins its reader when the owner has not.
  ~CommBridge();
  CommBridge(const CommBridge&) = delete;
  CommBridge& operator=(const CommBridge&) = delete;

  // Creates the bridge's FIFOs (mode 0600) when they are missing, so that the side that will
  // run unprivileged owns them before its peer is started. 0, 249 for an empty name or a
  // context outside 1 to 4, 250 when a FIFO cannot be created.
  static int createPipes(int pipeContext, const std::string& name,
                         const std::string& pipeFolder = kDefaultPipeFolder);

  // FIFOs owned by `uid` are accepted too (besides those of this process's own user).
  void acceptPipesOwnedBy(uid_t uid);

  // Contexts 1 and 2 read "_IN", 3 and 4 read "_OUT". With `wait`, the write end is tried
  // timeoutMs / 500 times until the peer's read end is there, else once; a pause follows every
  // try. 0 when open; 5 already open; 249 bad name or context; 250 a FIFO cannot be created,
  // is refused or cannot be opened, or the reader cannot start; 4 the peer never opened.
  int initCommBridge(int pipeContext, const std::string& name, bool wait, uint32_t timeoutMs,
                     NotificationCallback callback = nullptr, void* userData = nullptr);

  // 0 when the whole packet was written; -4 not open; 2 text too long; 3 the peer read nothing
  // for the whole retry period and not even the header went out (the bridge stays open); -1
  // any other failure (the bridge is closed and a terminate packet is queued).
  int writePacket(const CBPacket& packet);

  // 0 with the oldest queued packet; 1 with the empty packet when nothing is queued and the
  // bridge is open; -4 when nothing is queued and the bridge is closed. Packets queued before
  // the bridge closed are still handed out.
  int ReadPacket(CBPacket& packet);

  // Stops the reader, closes both ends and joins the reader. 0, or -3 when the join fails.
  int closeBridge();

  // Closes the write end and marks the bridge closed; the reader, told to stop, closes its own
  // end. The reader's thread is left for closeBridge to join.
  void closePipes();

  // For an owner that ends while another of its threads may be opening or using the bridge:
  // an opening under way stops waiting for the peer and fails with 4, as does every later one,
  // and a running conversation ends. Any thread; returns at once.
  void abandon();

  bool isOpen() const { return open_; }

 private:
  enum class ReadStatus { kRead, kStopped, kError };

  static void readerThread(void* bridge);
  void runReader(ScopedFd readFd);
  ReadStatus readAvailable(int fd, char* buffer, size_t count, size_t& got);
  // Closes the bridge and then, given a notice, queues the terminate packet that carries it.
  void endConversation(const char* notice);
  int writeFully(int fd, const char* data, size_t count);
  void queuePacket(CBPacket packet);
  void notifyOwner();
  void joinReader(int* errorCode);

  void signalStop();
  void clearStop();
  // Waits `pause`; true (at once) when the bridge is told to stop.
  bool pauseUnlessStopped(std::chrono::microseconds pause);
  // kRead once `fd` can be read (or its writer has gone), kStopped when the bridge is told to
  // stop first.
  ReadStatus waitReadable(int fd);

  const CommBridgeTiming timing_;
  const std::string pipeFolder_;
  std::atomic<bool> abandoned_{false};
  std::string pipeBasePath_;
  NamedLock lock_;
  std::atomic<bool> running_{false};
  std::atomic<bool> open_{false};
  // Makes a change of open_ and the packet that tells of it one step for ReadPacket.
  std::mutex stateMutex_;
  std::mutex callbackMutex_;
  NotificationCallback callback_ = nullptr;
  void* callbackData_ = nullptr;
  CBMessageQueue queue_;
  std::optional<uid_t> peerUid_;
  // Written under lock_ only.
  ScopedFd writeFd_;
  // Handed to the reader when it starts; what is left is closed after the reader is joined.
  std::atomic<int> readFd_{-1};
  // Readable while the bridge is told to stop: wakes the reader and any pause.
  ScopedFd stopEvent_;
  UtilityThread reader_{false};
};

#endif  // INSTALLER_IPC_COMM_BRIDGE_H_
