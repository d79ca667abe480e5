#ifndef STANDINS_INSTALL_HELPER_INSTALL_HELPER_SESSION_H_
#define STANDINS_INSTALL_HELPER_INSTALL_HELPER_SESSION_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "installer/ipc/comm_bridge.h"

namespace install_helper {

struct SessionOptions {
  std::string pipeName;
  std::string tokenPrefix;
  std::string tokenSuffix;
  // How long to wait for a peer, and for each of its messages.
  uint32_t waitMs = 3600000;
  // FIFOs of this user are accepted too: the console user that the next party runs as.
  std::optional<uid_t> peerUid;
  // The clock the peer's token is checked against.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// What ended the helper's conversations.
enum class SessionEnd { kPeerGone, kRefused, kNoPeer };

// The install helper's side: on each pipe name it opens the far end of the bridge, sends SYNC,
// checks the AUTH token (this minute's or the last one's) and that the pid it names really is
// the process at the other end, answers AUTH_RESP and waits for REINIT with the next name.
// It runs no privileged command.
class InstallHelperSession {
 public:
  explicit InstallHelperSession(SessionOptions options);

  SessionEnd Run();

  // True when `token` is the token of the minute of `now` or of the minute before.
  static bool IsCurrentToken(const std::string& token, const std::string& prefix,
                             const std::string& suffix, std::time_t now);

 private:
  enum class Step { kHandedOver, kPeerGone, kRefused, kNoPeer };

  Step Converse(std::string name, bool waitForPipes);
  bool ReadMessage(CommBridge& bridge, std::string& text, bool& peerGone);
  bool PeerHoldsPipe(pid_t pid, const std::string& name) const;

  SessionOptions options_;
};

}  // namespace install_helper

#endif  // STANDINS_INSTALL_HELPER_INSTALL_HELPER_SESSION_H_
