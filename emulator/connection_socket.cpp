/*
 * Finds the socket of a TCP connection among the process's own descriptors by its two ports, and
 * can then tell whether the peer has gone or abort the connection. The search gives the descriptor
 * that the other two functions take.
 */
#include "emulator/connection_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace emulator {
namespace {

// A descriptor that is not a socket, or that has no peer when the peer is asked for, gives -1,
// which equals no real port.
int PortOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  const int rc = peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length);
  if (rc != 0 || address.sin_family != AF_INET) return -1;
  return ntohs(address.sin_port);
}

}  // namespace

int FindConnectionSocket(int localPort, int peerPort) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    // The local port alone is not enough: a listening socket shares it with the connections it
    // accepted, but has no peer.
    if (PortOf(fd, false) == localPort && PortOf(fd, true) == peerPort) return fd;
  }
  return -1;
}

bool PeerHungUp(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  // The timeout of 0 makes this a check that does not wait. POLLHUP and POLLERR are reported
  // without being asked for.
  return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void ResetConnection(int fd) {
  // Disconnecting a TCP socket by connecting it to no address aborts it with a reset, where
  // shutdown() would end it in order.
  sockaddr address{};
  address.sa_family = AF_UNSPEC;
  connect(fd, &address, sizeof(address));
}

}  // namespace emulator
