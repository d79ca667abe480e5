/*
 * Carries packets over two one-way FIFOs: callers write straight to one, while a reader thread
 * turns the other's bytes into queued packets. An opening clears the stop event, opens both ends,
 * marks the bridge open and starts the reader. lock_ serialises openings, writes and closes;
 * stateMutex_, taken inside it, ties open_ to the queue. Read errors and fatal write errors meet
 * in endConversation, which raises the stop event. It stays raised until the next opening, so
 * pauses in between end at once.
 */
#include "installer/ipc/comm_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/text/string_utils.h"
#include "installer/ipc/comm_bridge_fifo.h"

namespace {

constexpr char kWriteFailureNotice[] = "Error in sending the data to the pipe";
constexpr char kReadFailureNotice[] = "Error in reading data from the pipe";
constexpr char kPeerGoneNotice[] = "Pipe is closed on other end or is invalid";

// End-of-file reads tolerated before the first packet, while the peer opens its write end.
constexpr int kEndOfFileReadsBeforeFirstPacket = 1000;
// Counts the pauses of one writeFully call and isn't reset by progress: at the default 10 ms,
// about 30 s.
constexpr int kMaxWriteTries = 3000;
constexpr uint32_t kOpenTryIntervalMs = 500;

std::string LockName() {
  std::string guid;
  StringUtils::utilCreateGUID(guid);
  return "edt.CB.PipeDataTransfer" + guid;
}

bool ValidContext(int pipeContext) {
  return pipeContext >= 1 && pipeContext <= 4;
}

struct PipePaths {
  std::string read;
  std::string write;
};

PipePaths PathsFor(int pipeContext, const std::string& basePath) {
  if (pipeContext <= 2) return {basePath + "_IN", basePath + "_OUT"};
  return {basePath + "_OUT", basePath + "_IN"};
}

// Without this, writing to a FIFO whose reader has left would kill the process; with it, write
// fails and writeFully returns -1. The setting is process-wide.
void IgnoreBrokenPipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

CommBridge::CommBridge(CommBridgeTiming timing, std::string pipeFolder)
    : timing_(timing),
      pipeFolder_(std::move(pipeFolder)),
      lock_(LockName()),
      stopEvent_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CommBridge::~CommBridge() {
  closeBridge();
}

int CommBridge::createPipes(int pipeContext, const std::string& name,
                            const std::string& pipeFolder) {
  if (name.empty() || !ValidContext(pipeContext)) return 249;
  const PipePaths paths = PathsFor(pipeContext, pipeFolder + "/" + name);
  for (const std::string* path : {&paths.write, &paths.read}) {
    const int result = CreateFifo(*path);
    if (result != 0 && result != EEXIST) return 250;
  }
  return 0;
}

void CommBridge::acceptPipesOwnedBy(uid_t uid) {
  NamedLockGuard guard(lock_);
  peerUid_ = uid;
}

int CommBridge::initCommBridge(int pipeContext, const std::string& name, bool wait,
                               uint32_t timeoutMs, NotificationCallback callback, void* userData) {
  if (callback) {
    const std::lock_guard<std::mutex> guard(callbackMutex_);
    callback_ = callback;
    callbackData_ = userData;
  }
  // A reader of an earlier opening that ended on its own is joined first, outside the lock,
  // which that reader takes on its way out.
  if (!open_) joinReader(nullptr);

  // Held through the pauses below, so writers and closers wait until the opening ends; abandon
  // must therefore not take it.
  NamedLockGuard guard(lock_);
  if (open_) return 5;
  if (name.empty() || !ValidContext(pipeContext)) return 249;
  if (!stopEvent_.IsValid()) return 250;
  clearStop();
  // Read after the stop was cleared: an abandon that came before is seen here, a later one
  // wakes the pauses below.
  if (abandoned_) return 4;

  pipeBasePath_ = pipeFolder_ + "/" + name;
  const PipePaths paths = PathsFor(pipeContext, pipeBasePath_);
  if (createPipes(pipeContext, name, pipeFolder_) != 0) return 250;

  const FifoOwnerRule rule{geteuid(), peerUid_};
  ScopedFd readFd;
  // The read end comes first because a non-blocking read open needs no peer, while a write open
  // fails until someone reads. If both sides began by waiting to write, neither would get on.
  if (OpenCheckedFifo(paths.read, O_RDONLY, rule, readFd) != FifoOpenStatus::kOpened) return 250;

  // 60000 ms gives 120 tries; 499 gives none, so writeFd stays invalid and the result is 4.
  const uint32_t tries = wait ? timeoutMs / kOpenTryIntervalMs : 1;
  ScopedFd writeFd;
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    const FifoOpenStatus status = OpenCheckedFifo(paths.write, O_WRONLY, rule, writeFd);
    if (status == FifoOpenStatus::kFailed) return 250;
    // Every try pauses, the successful one too, so the peer's write end can catch up.
    if (pauseUnlessStopped(timing_.openRetryPause)) break;
    if (status == FifoOpenStatus::kOpened) break;
  }
  if (!writeFd.IsValid() || abandoned_) return 4;

  writeFd_ = std::move(writeFd);
  {
    const std::lock_guard<std::mutex> state(stateMutex_);
    queue_.clear();
    open_ = true;
  }
  IgnoreBrokenPipeSignal();
  // Set before the start, since the reader tests it first and would leave at once.
  running_ = true;
  readFd_ = readFd.Release();
  if (!reader_.Start(&CommBridge::readerThread, this, nullptr)) {
    running_ = false;
    // lock_ is already held and endConversation takes it again, so the lock must allow re-entry by
    // its own thread. A failing writePacket relies on this too.
    closeBridge();
    return 250;
  }
  return 0;
}

int CommBridge::writePacket(const CBPacket& packet) {
  NamedLockGuard guard(lock_);
  if (!open_) return -4;
  // The length is counted afresh and packet.length ignored. 409599 bytes plus the NUL just fit;
  // one more returns 2.
  const size_t textLength = std::strlen(packet.text.c_str());
  if (textLength + 1 > static_cast<size_t>(kCBMaxDataLength)) return 2;
  if (!writeFd_.IsValid()) return -1;

  const CBHeader header{packet.packetId, packet.secondWord, static_cast<int32_t>(textLength + 1)};
  const auto headerBytes = EncodeCBHeader(header);
  int result = writeFully(writeFd_.Get(), reinterpret_cast<const char*>(headerBytes.data()),
                          headerBytes.size());
  // Twelve bytes are below PIPE_BUF, so the header goes out whole or not at all, and a 3 here
  // leaves the stream intact. After a 3 from the body the peer would take the next header for
  // text, so that case closes the bridge.
  if (result == 3) return 3;
  if (result == 0) result = writeFully(writeFd_.Get(), packet.text.c_str(), textLength + 1);
  if (result == 0) return 0;
  // A bridge closed meanwhile has said why already.
  if (open_) endConversation(kWriteFailureNotice);
  return -1;
}

int CommBridge::writeFully(int fd, const char* data, size_t count) {
  int tries = 0;
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written == 0) return -1;
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return -1;
    } else {
      data += written;
      count -= static_cast<size_t>(written);
      if (count == 0) break;
    }
    if (pauseUnlessStopped(timing_.writeRetryPause)) return -1;
    if (++tries >= kMaxWriteTries) return 3;
  }
  return 0;
}

int CommBridge::ReadPacket(CBPacket& packet) {
  // Held across both tests, so a close can't slip in between an empty pop and the open_ test and
  // yield -4 with the terminate packet still queued.
  const std::lock_guard<std::mutex> state(stateMutex_);
  if (queue_.pop(packet)) return 0;
  if (open_) {
    packet = EmptyCBPacket();
    return 1;
  }
  return -4;
}

int CommBridge::closeBridge() {
  running_ = false;
  closePipes();
  int errorCode = 0;
  joinReader(&errorCode);
  // Left over when the reader never started.
  const ScopedFd leftover(readFd_.exchange(-1));
  return errorCode == 0 ? 0 : -3;
}

void CommBridge::closePipes() {
  endConversation(nullptr);
}

void CommBridge::endConversation(const char* notice) {
  // The stop comes first: a writer pausing on a full pipe lets go of the lock at once.
  signalStop();
  {
    NamedLockGuard guard(lock_);
    writeFd_.Reset();
    // One step for ReadPacket: it sees the bridge open, or closed with the notice queued.
    const std::lock_guard<std::mutex> state(stateMutex_);
    open_ = false;
    if (notice) queue_.push(MakeCBPacket(CB_PktID_Terminate, notice));
  }
  // Called after both guards above are gone, because a callback may call ReadPacket, which locks
  // stateMutex_. After a failed write it runs on the writer's thread, with writePacket still
  // holding lock_.
  if (notice) notifyOwner();
}

void CommBridge::abandon() {
  // The flag precedes the event: in the reverse order an opening could clear the event, read the
  // flag as still false and wait its full time.
  abandoned_ = true;
  running_ = false;
  signalStop();
}

void CommBridge::joinReader(int* errorCode) {
  if (!reader_.GetThreadHandle()) return;
  reader_.Stop(errorCode, false);
}

void CommBridge::readerThread(void* bridge) {
  auto* self = static_cast<CommBridge*>(bridge);
  self->runReader(ScopedFd(self->readFd_.exchange(-1)));
}

void CommBridge::runReader(ScopedFd readFd) {
  bool delivered = false;
  int endOfFileReads = 0;
  while (running_ && open_) {
    std::array<unsigned char, kCBHeaderSize> headerBytes{};
    size_t got = 0;
    for (;;) {
      // Also paces the end-of-file retries: 1000 of them at the default 5 ms give the peer at
      // least 5 s.
      if (pauseUnlessStopped(timing_.headerPause)) return;
      const ReadStatus status = readAvailable(
          readFd.Get(), reinterpret_cast<char*>(headerBytes.data()), headerBytes.size(), got);
      if (status == ReadStatus::kStopped) return;
      if (status == ReadStatus::kError) return endConversation(kReadFailureNotice);
      // No writer holds the FIFO: before the first packet the peer may still be opening it.
      if (got == 0 && !delivered && ++endOfFileReads <= kEndOfFileReadsBeforeFirstPacket) continue;
      break;
    }
    const CBHeader header = DecodeCBHeader(headerBytes);
    // A header must arrive in a single read: 6 of its 12 bytes end the conversation. The length is
    // checked before it sizes the body.
    if (got < kCBHeaderSize || header.length <= 0 || header.length > kCBMaxDataLength) {
      return endConversation(kPeerGoneNotice);
    }

    std::string body(static_cast<size_t>(header.length), '\0');
    size_t have = 0;
    while (have < body.size()) {
      const ReadStatus status = readAvailable(readFd.Get(), body.data() + have, body.size() - have, got);
      if (status == ReadStatus::kStopped) return;
      if (status == ReadStatus::kError) return endConversation(kReadFailureNotice);
      if (got == 0) return endConversation(kPeerGoneNotice);
      have += got;
      if (have < body.size() && pauseUnlessStopped(timing_.bodyPause)) return;
    }
    if (!running_ || !open_) return;

    CBPacket packet;
    packet.packetId = header.packetId;
    packet.secondWord = header.secondWord;
    // strnlen stays within a body that has no NUL. A 6-byte body of "ab", NUL, "cd", NUL gives the
    // text "ab" and length 3.
    packet.text.assign(body.data(), strnlen(body.data(), body.size()));
    packet.length = static_cast<int32_t>(packet.text.size() + 1);
    queuePacket(std::move(packet));
    delivered = true;
  }
}

// Returns after one successful read, which may bring fewer bytes than asked; got is 0 at end of
// file and is set only with kRead.
CommBridge::ReadStatus CommBridge::readAvailable(int fd, char* buffer, size_t count, size_t& got) {
  for (;;) {
    const ssize_t result = read(fd, buffer, count);
    if (result >= 0) {
      got = static_cast<size_t>(result);
      return ReadStatus::kRead;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return ReadStatus::kError;
    // The read end is non-blocking so that closing can wake a waiting reader.
    const ReadStatus wait = waitReadable(fd);
    if (wait != ReadStatus::kRead) return wait;
  }
}

void CommBridge::queuePacket(CBPacket packet) {
  queue_.push(std::move(packet));
  notifyOwner();
}

void CommBridge::notifyOwner() {
  // The pair is copied under the mutex but called outside it, so a callback never runs with
  // callbackMutex_ held.
  NotificationCallback callback;
  void* userData;
  {
    const std::lock_guard<std::mutex> guard(callbackMutex_);
    callback = callback_;
    userData = callbackData_;
  }
  if (callback) callback(userData);
}

void CommBridge::signalStop() {
  if (stopEvent_.IsValid()) eventfd_write(stopEvent_.Get(), 1);
}

void CommBridge::clearStop() {
  eventfd_t ignored;
  // One read resets the counter to zero however many stops were signalled; with none, the
  // non-blocking read fails and changes nothing.
  eventfd_read(stopEvent_.Get(), &ignored);
}

bool CommBridge::pauseUnlessStopped(std::chrono::microseconds pause) {
  pollfd stop{stopEvent_.Get(), POLLIN, 0};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  // 1500000 microseconds become 1 s and 500000000 ns. The 500 microsecond body pause is too fine
  // for poll, which counts milliseconds.
  const timespec timeout{seconds.count(),
                         static_cast<long>((pause - seconds).count()) * 1000};
  int result;
  do {
    result = ppoll(&stop, 1, &timeout, nullptr);
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

CommBridge::ReadStatus CommBridge::waitReadable(int fd) {
  std::array<pollfd, 2> waits{pollfd{fd, POLLIN, 0}, pollfd{stopEvent_.Get(), POLLIN, 0}};
  int result;
  do {
    result = poll(waits.data(), waits.size(), -1);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return ReadStatus::kError;
  // The stop wins when both descriptors are ready, so a closing bridge doesn't read on.
  return waits[1].revents == 0 ? ReadStatus::kRead : ReadStatus::kStopped;
}
