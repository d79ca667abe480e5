/*
 * Carries four-field messages between processes of one user over a Unix socket that keeps packet
 * boundaries. A server calls Listen and a client Connect, both usually with the path from HubPath;
 * SendPacket and ReceivePacket then move one encoded packet per call. Checking the other side with
 * PeerIsTrusted is left to the callers, as no function here does it for them. Descriptors returned
 * belong to the caller.
 */
#include "standins/tolvek_wrapper/tolvek_hub.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolvek_hub {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // A path too long is refused rather than cut; >= keeps room for the final NUL, so with Linux's
  // 108 bytes the longest path has 107.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The socket's folder, made 0700 for this user; an existing one must be ours and closed to
// others, or anyone could swap the socket.
bool PrepareFolder(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty()) return false;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info{};
  // lstat does not follow a link, so a link in the folder's place is refused. In the mode test,
  // 0755 & 077 leaves 055 and fails, while 0700 leaves 0.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::string HubPath() {
  // A variable set to an empty value counts as unset.
  if (const char* path = std::getenv("ZOV_TOLVEK_HUB"); path != nullptr && *path != '\0') {
    return path;
  }
  return "/tmp/zov-tolvek-" + std::to_string(geteuid()) + "/hub";
}

// Empty fields keep their separator: kind "HELLO" with name "app" gives 11 bytes, 5 + 3 and three
// NULs.
std::string Encode(const Packet& packet) {
  std::string bytes = packet.kind;
  for (const std::string* field : {&packet.name, &packet.data, &packet.target}) {
    bytes.push_back('\0');
    bytes += *field;
  }
  return bytes;
}

std::optional<Packet> Decode(const std::string& bytes) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find('\0', start);
    fields.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A NUL inside a text would yield a fifth field, and empty input yields just one; both are
  // refused.
  if (fields.size() != 4) return std::nullopt;
  return Packet{fields[0], fields[1], fields[2], fields[3]};
}

bool PeerIsTrusted(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid() || credentials.uid == 0;
}

int Connect(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Listen(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address) || !PrepareFolder(path)) return -1;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails on an existing path. The folder is checked first, so this removes a file only from
  // a private folder.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendPacket(int fd, const Packet& packet) {
  const std::string bytes = Encode(packet);
  if (bytes.size() > kMaxPacketBytes) return false;
  for (;;) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the process.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent == static_cast<ssize_t>(bytes.size());
  }
}

std::optional<Packet> ReceivePacket(int fd, bool& closed) {
  std::string buffer(kMaxPacketBytes, '\0');
  ssize_t count;
  do {
    // MSG_TRUNC returns the packet's real length even when the buffer is shorter, which is how an
    // oversized packet is noticed below.
    count = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
  } while (count < 0 && errno == EINTR);
  // Errors count as closed too. An empty result with `closed` false means a packet too long or not
  // of four fields, and the connection can go on.
  closed = count <= 0;
  if (closed || static_cast<size_t>(count) > buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(count));
  return Decode(buffer);
}

}  // namespace tolvek_hub
