#ifndef PLATFORM_ELEVATION_HELPER_CONNECTION_H_
#define PLATFORM_ELEVATION_HELPER_CONNECTION_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/scoped_fd.h"

namespace platform {

enum class HelperExchangeStatus {
  kNoConnection,    // the helper is not installed or does not accept connections
  kTransportError,  // the request or the reply broke off, or the reply was oversized
  kTimedOut,        // no whole reply within the time-out
  kReplied,
};

struct HelperExchange {
  HelperExchangeStatus status = HelperExchangeStatus::kNoConnection;
  std::string reply;
};

// True when the folder that holds `socketPath` is a real folder that belongs to root and that
// nobody else may write, so no other user can have put the socket there.
bool IsHelperSocketFolderSafe(const std::string& socketPath);

// One connection to the root helper: requests and replies alternate on it. A failed or timed-out
// exchange breaks the connection for good, so a reply that comes late is never taken for the
// answer to a later request. Thread safety: one thread at a time.
class HelperConnection {
 public:
  // Null when the socket's folder is not safe, nothing listens, or the listener is not root.
  static std::unique_ptr<HelperConnection> Connect(const std::string& socketPath);

  // Sends `request` and waits for its reply; no time-out waits without limit.
  HelperExchange Exchange(const std::string& request,
                          std::optional<std::chrono::milliseconds> timeout);

  // False once an exchange has failed, or when the helper has closed the connection while it
  // was idle (it restarted, say); the owner then makes a new one.
  bool usable() const;

  // Takes a connected socket; Connect is the way to make one.
  explicit HelperConnection(ScopedFd fd) : fd_(std::move(fd)) {}

 private:
  ScopedFd fd_;
};

}  // namespace platform

#endif  // PLATFORM_ELEVATION_HELPER_CONNECTION_H_
