/*
 * Opens IPv4 loopback TCP sockets and waits on them in a way that a stop can interrupt. A listener
 * binds to port 0 and reads back the port the kernel chose, which is what a connecting side then
 * needs. WaitReadable polls a socket together with the StopSignal's descriptor, so one Trigger
 * wakes every thread waiting with that signal.
 */
#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace testing_support {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// In host byte order; -1 when the socket has no readable IPv4 address.
int LocalPortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.sin_family != AF_INET) {
    return -1;
  }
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
  // No time limit applies to the poll: only the socket, the signal or a failure ends it.
  pollfd entries[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
  int rc;
  do {
    rc = poll(entries, 2, -1);
  } while (rc < 0 && errno == EINTR);
  // The stop wins when both are ready, so pending data does not delay it.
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
  *port = LocalPortOf(fd.Get());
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
    // One call may take only part of the data, so the loop goes on with the rest.
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace testing_support
