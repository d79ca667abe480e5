/*
 * Opens a stream socket to the root helper and carries one request and one reply at a time over
 * it. Connect checks the folder before it connects and the peer's user id after, and only then
 * hands the descriptor to a HelperConnection. Exchange closes that descriptor on any failure,
 * after which usable stays false and further exchanges report no connection.
 */
#include "platform/elevation/helper_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "platform/elevation/helper_frames.h"

namespace platform {

bool IsHelperSocketFolderSafe(const std::string& socketPath) {
  const size_t slash = socketPath.rfind('/');
  if (socketPath.empty() || socketPath[0] != '/' || slash == std::string::npos) return false;
  // A socket directly under the root, such as "/a.sock", has its slash at 0 and would otherwise
  // give an empty folder name.
  const std::string folder = slash == 0 ? "/" : socketPath.substr(0, slash);
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::unique_ptr<HelperConnection> HelperConnection::Connect(const std::string& socketPath) {
  sockaddr_un address{};
  // A path as long as sun_path is refused too, because the copy below includes the closing null.
  if (!IsHelperSocketFolderSafe(socketPath) || socketPath.size() >= sizeof address.sun_path) {
    return nullptr;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.IsValid() ||
      connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return nullptr;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != 0) {
    return nullptr;
  }
  return std::make_unique<HelperConnection>(std::move(fd));
}

bool HelperConnection::usable() const {
  if (!fd_.IsValid()) return false;
  // Between exchanges nothing is owed to us: anything readable is the helper hanging up.
  pollfd idle{fd_.Get(), POLLIN, 0};
  // Only 0, nothing pending, counts as usable; a hang-up or a failed poll does not. The zero
  // time-out keeps this from blocking.
  return poll(&idle, 1, 0) == 0;
}

HelperExchange HelperConnection::Exchange(const std::string& request,
                                          std::optional<std::chrono::milliseconds> timeout) {
  HelperExchange exchange;
  if (!fd_.IsValid()) return exchange;
  // One deadline covers both directions: with 50 ms, a write that takes 20 leaves 30 for the
  // reply.
  const FrameDeadline deadline = DeadlineAfter(timeout);
  FrameResult result = WriteHelperFrame(fd_.Get(), request, deadline);
  if (result == FrameResult::kDone) result = ReadHelperFrame(fd_.Get(), exchange.reply, deadline);
  switch (result) {
    case FrameResult::kDone:
      exchange.status = HelperExchangeStatus::kReplied;
      return exchange;
    case FrameResult::kTimedOut:
      exchange.status = HelperExchangeStatus::kTimedOut;
      break;
    default:
      exchange.status = HelperExchangeStatus::kTransportError;
      break;
  }
  // A reply that broke off may have left some bytes here; callers get none of them.
  exchange.reply.clear();
  fd_.Reset();
  return exchange;
}

}  // namespace platform
