#ifndef STANDINS_ROOT_HELPER_HELPER_DAEMON_H_
#define STANDINS_ROOT_HELPER_HELPER_DAEMON_H_

#include <sys/types.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/scoped_fd.h"
#include "standins/root_helper/program_launch.h"

namespace root_helper {

struct HelperOptions {
  std::string socketPath;
  // Test mode: this user is allowed without asking polkit.
  std::optional<uid_t> allowedUid;
  // The installed suite's installer, the one other program the helper starts.
  std::string suiteInstaller;
};

// The root helper: listens on its socket, answers each request of each connection in turn,
// and starts nothing but the installer that asks, or the installed suite's installer, as root.
class HelperDaemon {
 public:
  explicit HelperDaemon(HelperOptions options);
  ~HelperDaemon();
  HelperDaemon(const HelperDaemon&) = delete;
  HelperDaemon& operator=(const HelperDaemon&) = delete;

  // Makes the socket's folder (root's alone) and the socket. False with `error` set.
  bool Listen(std::string& error);

  // Serves until `stopFd` becomes readable, then ends every connection and joins its thread.
  void Run(int stopFd);

  // The reply to one request from `caller`.
  std::string Handle(const std::string& request, const Caller& caller);

 private:
  struct Session {
    ScopedFd fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Serve(Session& session);
  bool Authorised(const Caller& caller) const;
  // Waits for a child that the request asked to wait for; -1 when the helper is stopping.
  int WaitUnlessStopping(pid_t child);
  void ReapStartedChildren();

  HelperOptions options_;
  ScopedFd listener_;
  std::atomic<bool> stopping_{false};
  std::list<std::unique_ptr<Session>> sessions_;
  std::mutex childrenMutex_;
  std::vector<pid_t> startedChildren_;
};

}  // namespace root_helper

#endif  // STANDINS_ROOT_HELPER_HELPER_DAEMON_H_
