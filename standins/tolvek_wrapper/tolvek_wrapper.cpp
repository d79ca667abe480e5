// The desktop-service message library: one client of the desktop service's hub per process.
// Messages sent before the hub is up (the installer starts the library before it launches the
// desktop service) wait in a queue; one library thread connects, sends the queue and hands every
// received message to the receive callback.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "installer/install/suite/tolvek_wrapper_abi.h"
#include "standins/tolvek_wrapper/tolvek_hub.h"

namespace {

// One HubClient, held in gClient, serves the three exported calls. initializeTolvek has to come
// first, since a message sent with no client is dropped; sendMessage queues a packet, and
// closeTolvek takes the client out and stops it. The client's thread loops in run(): it connects,
// sends what is queued, then sleeps in poll until the hub's socket or an eventfd stirs. While it
// runs, only that thread touches the socket; other threads reach it through the queue, the stop
// flag and the eventfd.
constexpr int kReconnectPauseMs = 50;
constexpr char kCategory[] = "TolvekWrapper";

class HubClient {
 public:
  HubClient(TolvekLogCallback log, std::string name, TolvekReceiveCallback receive)
      : log_(log), name_(std::move(name)), receive_(receive),
        wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~HubClient() {
    if (fd_ >= 0) close(fd_);
    if (wake_ >= 0) close(wake_);
  }

  bool valid() const { return wake_ >= 0; }
  // The thread's own shared pointer keeps the client alive until run() returns, even after stop()
  // has detached the thread and the caller has let go.
  void start(std::shared_ptr<HubClient> self) { thread_ = std::thread([self] { self->run(); }); }

  void send(tolvek_hub::Packet packet) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(packet));
    }
    wake();
  }

  // Ends the thread; afterwards no callback runs. From the callback's own thread the thread is
  // left to end by itself once the callback returns.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    // A thread cannot join itself, so a closeTolvek called from the receive callback detaches
    // instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  void wake() {
    const uint64_t one = 1;
    // A write fails here when the counter is full, but then the eventfd is already readable and
    // the wake still happens.
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }
  void log(int level, const char* text) {
    if (log_ != nullptr) log_(level, "NEVB", kCategory, "", "", "%s", text);
  }

  void run() {
    while (!stopping()) {
      if (fd_ < 0 && !connectToHub()) {
        pollfd wakeOnly{wake_, POLLIN, 0};
        poll(&wakeOnly, 1, kReconnectPauseMs);
        drainWake();
        continue;
      }
      flushQueue();
      // A packet queued after the flush has also written the eventfd, so this endless poll returns
      // at once and the next round sends it.
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) drainWake();
      // Any event counts, a hang-up included, so that receiveOne can notice the closed connection.
      if (fds[0].revents != 0 && !stopping()) receiveOne();
    }
  }

  bool connectToHub() {
    const int fd = tolvek_hub::Connect(tolvek_hub::HubPath());
    if (fd < 0) return false;
    // Checked before the hello, so a refused peer never gets the client's name.
    if (!tolvek_hub::PeerIsTrusted(fd)) {
      log(40, "hub runs as another user; not connecting");
      close(fd);
      return false;
    }
    if (!tolvek_hub::SendPacket(fd, {tolvek_hub::kHello, name_, "", ""})) {
      close(fd);
      return false;
    }
    fd_ = fd;
    log(30, "connected to the desktop service");
    return true;
  }

  void flushQueue() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty() && fd_ >= 0) {
      tolvek_hub::Packet packet = queue_.front();
      // The lock is open during the send so that send() never waits for the socket. Other threads
      // only append, so the front is still this packet afterwards. It is popped only once sent:
      // with A and B queued and A failing, both stay, in that order, for the next connection.
      lock.unlock();
      const bool sent = tolvek_hub::SendPacket(fd_, packet);
      lock.lock();
      if (!sent) {
        disconnect();
        return;
      }
      queue_.pop_front();
    }
  }

  void receiveOne() {
    bool closed = false;
    const std::optional<tolvek_hub::Packet> packet = tolvek_hub::ReceivePacket(fd_, closed);
    if (closed) {
      disconnect();
      return;
    }
    if (!packet || packet->kind != tolvek_hub::kMessage || receive_ == nullptr) return;
    // The message borrows the packet's strings, so its pointers end with the callback.
    const TolvekSuiteMessage message{packet->name.c_str(), packet->data.c_str(),
                                     packet->target.c_str(), "", 0};
    receive_(&message);
  }

  void disconnect() {
    close(fd_);
    fd_ = -1;
    log(30, "lost the desktop service");
  }

  void drainWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_ = read(wake_, &count, sizeof count);
  }

  const TolvekLogCallback log_;
  const std::string name_;
  const TolvekReceiveCallback receive_;
  const int wake_;
  int fd_ = -1;  // the library thread's only
  std::mutex mutex_;
  std::deque<tolvek_hub::Packet> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

std::mutex gClientMutex;
std::shared_ptr<HubClient> gClient;

std::string Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" __attribute__((visibility("default"))) int initializeTolvek(
    TolvekLogCallback log, const char* clientName, TolvekReceiveCallback receive) {
  std::lock_guard lock(gClientMutex);
  // A running client is reported before the arguments are looked at.
  if (gClient) return 1;
  if (clientName == nullptr || *clientName == '\0' || receive == nullptr) return 2;
  auto client = std::make_shared<HubClient>(log, clientName, receive);
  if (!client->valid()) return 3;
  client->start(client);
  gClient = std::move(client);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void closeTolvek() {
  std::shared_ptr<HubClient> client;
  {
    std::lock_guard lock(gClientMutex);
    // Stopping happens outside the lock: the join may wait for a callback that itself calls
    // sendMessage and needs gClientMutex.
    client = std::move(gClient);
  }
  if (client) client->stop();
}

extern "C" __attribute__((visibility("default"))) void sendMessage(
    const TolvekSuiteMessage* message) {
  if (message == nullptr || message->name == nullptr) return;
  std::shared_ptr<HubClient> client;
  {
    std::lock_guard lock(gClientMutex);
    client = gClient;
  }
  if (client) {
    client->send({tolvek_hub::kMessage, message->name, Text(message->data),
                  Text(message->target)});
  }
}
