#ifndef STANDINS_TOLVEK_WRAPPER_TOLVEK_HUB_H_
#define STANDINS_TOLVEK_WRAPPER_TOLVEK_HUB_H_

// The local message hub that the desktop service runs and that the message library and the
// desktop application connect to: a SOCK_SEQPACKET Unix socket, one suite message per packet.
// Either side accepts a peer only when it runs as the same user (or as root).

#include <sys/types.h>

#include <optional>
#include <string>

namespace tolvek_hub {

// Packet kinds: a client names itself first, then sends and receives messages.
inline constexpr char kHello[] = "HELLO";
inline constexpr char kMessage[] = "MSG";
// The target of messages meant for the desktop service itself.
inline constexpr char kServiceTarget[] = "ZDCS";
inline constexpr size_t kMaxPacketBytes = 1 << 20;

struct Packet {
  std::string kind;
  std::string name;  // the client name for kHello
  std::string data;
  std::string target;
};

// "ZOV_TOLVEK_HUB" when set, else "/tmp/zov-tolvek-<euid>/hub".
std::string HubPath();
// Fields joined by NUL bytes; texts hold no NUL.
std::string Encode(const Packet& packet);
std::optional<Packet> Decode(const std::string& bytes);

// The peer of a connected Unix socket runs as this process's user or as root.
bool PeerIsTrusted(int fd);
// A connected client socket (close-on-exec), or -1.
int Connect(const std::string& path);
// A listening socket at `path` in a folder made 0700 for this user, or -1. A stale socket file
// left by an earlier run is replaced.
int Listen(const std::string& path);
// One whole packet; false when the peer is gone or the packet could not be sent.
bool SendPacket(int fd, const Packet& packet);
// Receives one packet. Empty optional: the peer is gone or sent something unreadable
// (`closed` tells which).
std::optional<Packet> ReceivePacket(int fd, bool& closed);

}  // namespace tolvek_hub

#endif  // STANDINS_TOLVEK_WRAPPER_TOLVEK_HUB_H_
