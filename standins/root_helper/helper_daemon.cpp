/*
 * Starts programs as root for callers on a Unix socket. Listen must succeed before Run, whose loop
 * gives each accepted connection its own thread in Serve; Serve reads a frame, asks the kernel who
 * the peer is and sends back the reply that Handle makes. The session list belongs to Run's
 * thread, while the pids of started children are shared with the session threads under
 * childrenMutex_. Setting stopping_ ends the loop and the waits for children; the destructor then
 * disconnects and joins the remaining sessions.
 */
#include "standins/root_helper/helper_daemon.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/elevation/elevation.h"
#include "platform/elevation/helper_connection.h"
#include "platform/elevation/helper_frames.h"
#include "standins/root_helper/helper_request.h"

namespace root_helper {
namespace {

constexpr int kLoopPollMs = 200;
// Connections served at once; more are closed at once, so no caller can exhaust the helper.
constexpr size_t kMaxSessions = 32;
constexpr auto kWaitPoll = std::chrono::milliseconds(50);

// Needs a slash in the path, which Listen has checked: "/run/a.sock" gives "/run" and "/a.sock"
// gives "/".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

HelperDaemon::HelperDaemon(HelperOptions options) : options_(std::move(options)) {}

HelperDaemon::~HelperDaemon() {
  // The flag comes first so that a thread waiting for a child gives up. The shutdown then wakes a
  // thread blocked in a read, without which the join could hang.
  stopping_ = true;
  for (auto& session : sessions_) {
    shutdown(session->fd.Get(), SHUT_RDWR);
    session->thread.join();
  }
}

bool HelperDaemon::Listen(std::string& error) {
  sockaddr_un address{};
  const std::string& path = options_.socketPath;
  if (path.empty() || path[0] != '/' || path.size() >= sizeof address.sun_path) {
    error = "the socket path must be absolute and short: " + path;
    return false;
  }
  const std::string folder = ParentOf(path);
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!platform::IsHelperSocketFolderSafe(path)) {
    error = folder + ": must be a folder of root's that nobody else may write";
    return false;
  }
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  unlink(path.c_str());
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Mode 0666 lets any user connect; Handle decides for each request whether the caller is served.
  if (!listener_.IsValid() ||
      bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0666) != 0 || listen(listener_.Get(), 16) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void HelperDaemon::Run(int stopFd) {
  while (!stopping_) {
    pollfd ready[] = {{stopFd, POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
    const int count = poll(ready, 2, kLoopPollMs);
    ReapStartedChildren();
    // Serve sets done as its last act, so this join hardly waits.
    sessions_.remove_if([](const std::unique_ptr<Session>& session) {
      if (!session->done) return false;
      session->thread.join();
      return true;
    });
    if (count < 0 && errno != EINTR) break;
    if (count <= 0) continue;
    if (ready[0].revents != 0) break;
    if (ready[1].revents == 0) continue;
    ScopedFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsValid() || sessions_.size() >= kMaxSessions) continue;
    auto session = std::make_unique<Session>();
    session->fd = std::move(client);
    // The reference outlives the move below, because the list holds a pointer and the Session
    // itself stays where it is.
    Session& started = *session;
    sessions_.push_back(std::move(session));
    started.thread = std::thread([this, &started] { Serve(started); });
  }
  stopping_ = true;
  unlink(options_.socketPath.c_str());
}

void HelperDaemon::Serve(Session& session) {
  for (;;) {
    std::string request;
    if (platform::ReadHelperFrame(session.fd.Get(), request, std::nullopt) !=
        platform::FrameResult::kDone) {
      break;
    }
    // The kernel's record of who connected; it cannot be forged by the caller.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(session.fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) break;
    const std::string reply = Handle(request, Caller{peer.pid, peer.uid});
    if (platform::WriteHelperFrame(session.fd.Get(), reply, std::nullopt) !=
        platform::FrameResult::kDone) {
      break;
    }
  }
  session.done = true;
}

bool HelperDaemon::Authorised(const Caller& caller) const {
  if (caller.uid == 0) return true;
  // With allowedUid set, polkit is not asked at all and other users, root aside, are refused.
  if (options_.allowedUid) return caller.uid == *options_.allowedUid;
  return platform::CheckPolkitAuthorization(caller.pid, caller.uid, false) ==
         platform::kAuthorizationSuccess;
}

std::string HelperDaemon::Handle(const std::string& text, const Caller& caller) {
  std::string error;
  std::optional<ScopedFd> program;
  std::optional<CreateProcessRequest> request;
  // The conditions run in order and stop at the first failure, whose code is left in error for the
  // reply at the end. Text from an unauthorised caller is not even parsed.
  if (!Authorised(caller)) {
    error = "NotAuthorized";
  } else if ((request = ParseRequest(text, error)) &&
             (program = OpenAllowedProgram(request->processPath, caller, options_.suiteInstaller,
                                           error)) &&
             CopyDependencies(*request, FolderOfBundle(request->processPath), error)) {
    const pid_t child = StartAsRoot(*program, *request, caller);
    if (child < 0) {
      error = "LaunchFailed";
    } else if (request->waitForFinish) {
      const int exitCode = WaitUnlessStopping(child);
      // Success means that the program ran to its end, whatever its exit code: one that exits with
      // 3 gives retCode 3.
      if (exitCode >= 0) return SuccessReply(std::to_string(exitCode));
      error = "Interrupted";
    } else {
      std::lock_guard<std::mutex> lock(childrenMutex_);
      startedChildren_.push_back(child);
      std::fprintf(stderr, "root helper: started %s as pid %d for pid %d (uid %u)\n",
                   request->processPath.c_str(), child, caller.pid, caller.uid);
      return SuccessReply("0");
    }
  }
  std::fprintf(stderr, "root helper: refused a request of pid %d (uid %u): %s\n", caller.pid,
               caller.uid, error.c_str());
  return FailureReply(error);
}

int HelperDaemon::WaitUnlessStopping(pid_t child) {
  // Polls instead of blocking, so that stopping_ is noticed within about 50 ms. An exit with 3
  // returns 3; a death by SIGKILL (9) returns 137.
  while (!stopping_) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ended < 0 && errno != EINTR) return -1;
    std::this_thread::sleep_for(kWaitPoll);
  }
  std::lock_guard<std::mutex> lock(childrenMutex_);
  startedChildren_.push_back(child);
  return -1;
}

void HelperDaemon::ReapStartedChildren() {
  std::lock_guard<std::mutex> lock(childrenMutex_);
  // Asks for the listed pids only, since waiting for any child could take the exit status that
  // WaitUnlessStopping needs. A result of 0 means still running and keeps the pid.
  std::erase_if(startedChildren_, [](pid_t child) {
    int status = 0;
    return waitpid(child, &status, WNOHANG) != 0;
  });
}

}  // namespace root_helper
