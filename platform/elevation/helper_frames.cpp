/*
 * Sends and receives length-prefixed messages on a socket against one absolute deadline.
 * WriteHelperFrame and ReadHelperFrame rest on SendAll and ReceiveAll, which loop over partial
 * transfers and call WaitReady before each attempt. Because the deadline is a point in time, the
 * length and the body share it however many waits they take. After a time-out or an error the
 * stream may stand in the middle of a frame, so it cannot carry another one.
 */
#include "platform/elevation/helper_frames.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// Waits until `fd` is ready for `events`; false with `result` set when it is not.
bool WaitReady(int fd, short events, FrameDeadline deadline, FrameResult& result) {
  for (;;) {
    int waitMs = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result = FrameResult::kTimedOut;
        return false;
      }
      // The cast above cuts fractions: with 1.7 ms left the count is 1, and waiting 2 ms keeps
      // poll from waking just before the deadline.
      waitMs = static_cast<int>(std::min<int64_t>(left.count() + 1, INT32_MAX));
    }
    pollfd ready{fd, events, 0};
    const int count = poll(&ready, 1, waitMs);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      result = FrameResult::kFailed;
      return false;
    }
    // Zero means poll ran out of time; the next turn then reports it. A hang-up or socket error
    // also counts as ready, so send or recv gets to name it.
    if (count > 0) return true;
  }
}

FrameResult SendAll(int fd, const char* bytes, size_t size, FrameDeadline deadline) {
  size_t sent = 0;
  while (sent < size) {
    FrameResult result = FrameResult::kDone;
    if (!WaitReady(fd, POLLOUT, deadline, result)) return result;
    // Readiness does not promise room for the whole rest; a blocking send could outlast the
    // deadline.
    const ssize_t count = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return errno == EPIPE || errno == ECONNRESET ? FrameResult::kClosed : FrameResult::kFailed;
    }
    sent += static_cast<size_t>(count);
  }
  return FrameResult::kDone;
}

FrameResult ReceiveAll(int fd, char* bytes, size_t size, FrameDeadline deadline) {
  size_t received = 0;
  while (received < size) {
    FrameResult result = FrameResult::kDone;
    if (!WaitReady(fd, POLLIN, deadline, result)) return result;
    const ssize_t count = recv(fd, bytes + received, size - received, MSG_DONTWAIT);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return errno == ECONNRESET ? FrameResult::kClosed : FrameResult::kFailed;
    }
    if (count == 0) return FrameResult::kClosed;
    received += static_cast<size_t>(count);
  }
  return FrameResult::kDone;
}

}  // namespace

FrameDeadline DeadlineAfter(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return std::nullopt;
  return std::chrono::steady_clock::now() + *timeout;
}

FrameResult WriteHelperFrame(int fd, const std::string& text, FrameDeadline deadline) {
  if (text.size() > kMaxHelperFrameBytes) return FrameResult::kTooLarge;
  const uint32_t length = htonl(static_cast<uint32_t>(text.size()));
  std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
  frame += text;
  return SendAll(fd, frame.data(), frame.size(), deadline);
}

FrameResult ReadHelperFrame(int fd, std::string& text, FrameDeadline deadline) {
  uint32_t length = 0;
  FrameResult result = ReceiveAll(fd, reinterpret_cast<char*>(&length), sizeof length, deadline);
  if (result != FrameResult::kDone) return result;
  length = ntohl(length);
  // Checked before the buffer is allocated, so the peer's number cannot ask for more than the cap.
  if (length > kMaxHelperFrameBytes) return FrameResult::kTooLarge;
  std::string body(length, '\0');
  result = ReceiveAll(fd, body.data(), body.size(), deadline);
  // The caller's text changes only once the whole body has arrived.
  if (result == FrameResult::kDone) text = std::move(body);
  return result;
}

}  // namespace platform
