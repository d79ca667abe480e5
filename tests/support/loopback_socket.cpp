#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>

namespace testing_support {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int PortOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  const int rc = peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length);
  if (rc != 0 || address.sin_family != AF_INET) return -1;
  return ntohs(address.sin_port);
}

}  // namespace

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::Trigger() {
  const uint64_t one = 1;
  // The counter is never read back, so the descriptor stays readable from now on.
  [[maybe_unused]] const ssize_t written = write(fd_.Get(), &one, sizeof(one));
}

bool WaitReadable(int fd, const StopSignal& stop) {
  pollfd entries[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
  int rc;
  do {
    rc = poll(entries, 2, -1);
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && entries[1].revents == 0;
}

ScopedFd ListenOnLoopback(int* port) {
  ScopedFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.IsValid()) return fd;
  sockaddr_in address = LoopbackAddress(0);
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd.Get(), SOMAXCONN) != 0) {
    return ScopedFd();
  }
  *port = PortOf(fd.Get(), false);
  return fd;
}

ScopedFd ConnectToLoopback(int port) {
  ScopedFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.IsValid()) return fd;
  sockaddr_in address = LoopbackAddress(port);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return ScopedFd();
  }
  return fd;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool PeerHungUp(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int FindConnectionSocket(int localPort, int peerPort) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    if (PortOf(fd, false) == localPort && PortOf(fd, true) == peerPort) return fd;
  }
  return -1;
}

}  // namespace testing_support
