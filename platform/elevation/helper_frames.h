#ifndef PLATFORM_ELEVATION_HELPER_FRAMES_H_
#define PLATFORM_ELEVATION_HELPER_FRAMES_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// One message on the root helper's socket: a 32-bit length in network byte order, then that
// many bytes of XML text. Both the installer and the helper refuse anything longer.
inline constexpr uint32_t kMaxHelperFrameBytes = 256 * 1024;

using FrameDeadline = std::optional<std::chrono::steady_clock::time_point>;

enum class FrameResult {
  kDone,
  kClosed,    // the peer closed the connection before a whole frame
  kFailed,    // a socket error
  kTimedOut,  // the deadline passed first
  kTooLarge,  // the length is above the cap; nothing was sent or the frame was not read
};

// Writes one frame to a stream socket, never raising SIGPIPE. No deadline waits without limit.
FrameResult WriteHelperFrame(int fd, const std::string& text, FrameDeadline deadline);

// Reads one frame into `text`.
FrameResult ReadHelperFrame(int fd, std::string& text, FrameDeadline deadline);

// The deadline `timeout` from now; none for no time-out.
FrameDeadline DeadlineAfter(std::optional<std::chrono::milliseconds> timeout);

}  // namespace platform

#endif  // PLATFORM_ELEVATION_HELPER_FRAMES_H_
