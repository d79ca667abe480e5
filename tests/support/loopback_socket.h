#ifndef TESTS_SUPPORT_LOOPBACK_SOCKET_H_
#define TESTS_SUPPORT_LOOPBACK_SOCKET_H_

#include <string>
#include <string_view>

#include "platform/files/scoped_fd.h"

namespace testing_support {

// A descriptor that becomes readable for good once triggered, so that every thread polling it
// alongside its own sockets wakes up when the owner stops.
class StopSignal {
 public:
  StopSignal();
  void Trigger();
  int fd() const { return fd_.Get(); }

 private:
  ScopedFd fd_;
};

// Waits until `fd` has data or an end; false when the stop signal fired or polling failed.
bool WaitReadable(int fd, const StopSignal& stop);

// A listening TCP socket on 127.0.0.1 with an ephemeral port, stored in `port`; invalid on failure.
ScopedFd ListenOnLoopback(int* port);
// A connected TCP socket to 127.0.0.1:port; invalid on failure.
ScopedFd ConnectToLoopback(int port);
// Writes all of `data` (no SIGPIPE); false when the peer is gone.
bool SendAll(int fd, std::string_view data);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LOOPBACK_SOCKET_H_
