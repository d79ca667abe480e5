/*
 * Holds the helper's side of a conversation over named pipes: it sends SYNC, checks the peer's
 * AUTH, answers with AUTH_RESP and then waits for a REINIT that names the next pipe. Converse
 * deals with one peer on one bridge, and Run repeats it for each hand-over until a peer is
 * refused, goes away or does not appear. The next name travels through options_.pipeName, which
 * Converse overwrites, so running a session changes its options. A peer must present a current
 * token and also be a process that has the pipe open.
 */
#include "standins/install_helper/install_helper_session.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "foundation/xml/xml_parser.h"
#include "installer/ipc/install_helper_token.h"

namespace install_helper {
namespace {

constexpr int kPipeContext = 3;
constexpr int32_t kPacketId = 10;
// The wait loops add a literal 10 to `waited` for each pause, so this value and those steps must
// change together or waitMs no longer means milliseconds.
constexpr auto kPause = std::chrono::milliseconds(10);

std::string Message(const std::string& msgId,
                    const std::vector<std::pair<std::string, std::string>>& children) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  std::string text;
  parser.initWithXMLString("<msg/>");
  parser.getRootNode(root);
  parser.addChildToNode("msgId", msgId, root);
  for (const auto& [name, value] : children) parser.addChildToNode(name, value, root);
  parser.getXMLString(text);
  return text;
}

// At most 9 digits, so the largest value, 999999999, fits an int and the std::stoi in Converse
// cannot throw.
bool IsDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

InstallHelperSession::InstallHelperSession(SessionOptions options) : options_(std::move(options)) {}

// The token for 60 seconds ago is accepted beside the present one, so a token that changes between
// being made and being checked still passes. An empty token is refused before any comparison.
bool InstallHelperSession::IsCurrentToken(const std::string& token, const std::string& prefix,
                                          const std::string& suffix, std::time_t now) {
  return !token.empty() && (token == InstallHelperToken(prefix, suffix, now) ||
                            token == InstallHelperToken(prefix, suffix, now - 60));
}

SessionEnd InstallHelperSession::Run() {
  // Only the first round opens the pipes without waiting for them to exist. The break below leaves
  // the switch, not the loop, and so starts the next round.
  for (bool handedOver = false;; handedOver = true) {
    switch (Converse(options_.pipeName, handedOver)) {
      case Step::kHandedOver: break;
      case Step::kPeerGone: return SessionEnd::kPeerGone;
      case Step::kRefused: return SessionEnd::kRefused;
      case Step::kNoPeer: return SessionEnd::kNoPeer;
    }
  }
}

InstallHelperSession::Step InstallHelperSession::Converse(std::string name, bool waitForPipes) {
  // After a hand-over the next party makes the pipes, so that they are its own: wait for both,
  // or the bridge would make the one still missing itself.
  const std::string pipes = "/tmp/" + name;
  const auto pipesMade = [&pipes] {
    return access((pipes + "_OUT").c_str(), F_OK) == 0 && access((pipes + "_IN").c_str(), F_OK) == 0;
  };
  for (uint32_t waited = 0; waitForPipes && !pipesMade(); waited += 10) {
    // Tested after looking for the pipes, so even a waitMs of 0 looks once.
    if (waited >= options_.waitMs) return Step::kNoPeer;
    std::this_thread::sleep_for(kPause);
  }
  CommBridge bridge;
  if (options_.peerUid) bridge.acceptPipesOwnedBy(*options_.peerUid);
  if (bridge.initCommBridge(kPipeContext, name, true, options_.waitMs) != 0) return Step::kNoPeer;
  bool peerGone = false;
  std::string text;
  if (bridge.writePacket(MakeCBPacket(kPacketId, Message("SYNC", {}))) != 0 ||
      !ReadMessage(bridge, text, peerGone)) {
    bridge.closeBridge();
    return Step::kPeerGone;
  }
  XMLParser auth;
  std::string msgId;
  std::string token;
  std::string pid;
  auth.initWithXMLString(text);
  auth.stringValueForXQuery("/msg/msgId", msgId);
  auth.stringValueForXQuery("/msg/token", token);
  auth.stringValueForXQuery("/msg/pid", pid);
  // The order matters: IsDecimal must come before std::stoi, and the search through the process's
  // open files runs only when all else has passed. The refusal ends the whole session, not just
  // this round.
  if (msgId != "AUTH" ||
      !IsCurrentToken(token, options_.tokenPrefix, options_.tokenSuffix, options_.now()) ||
      !IsDecimal(pid) || !PeerHoldsPipe(static_cast<pid_t>(std::stoi(pid)), name)) {
    std::fprintf(stderr, "install helper: refused the peer on %s\n", name.c_str());
    bridge.closeBridge();
    return Step::kRefused;
  }
  // eStatus tells the peer whether this process runs with root's effective user id.
  const std::string response = Message(
      "AUTH_RESP", {{"eStatus", geteuid() == 0 ? "true" : "false"}, {"signStatus", "true"}});
  if (bridge.writePacket(MakeCBPacket(kPacketId, response)) != 0) {
    bridge.closeBridge();
    return Step::kPeerGone;
  }
  // Wait for the hand-over; anything else is not for us.
  while (ReadMessage(bridge, text, peerGone)) {
    XMLParser message;
    std::string next;
    // A REINIT with no pipe name, or an empty one, is passed over like any other message, and the
    // next read starts with the full waitMs again.
    if (message.initWithXMLString(text) && message.stringValueForXQuery("/msg/msgId", msgId) &&
        msgId == "REINIT" && message.stringValueForXQuery("/msg/pipeName", next) &&
        !next.empty()) {
      bridge.closeBridge();
      // Run passes this name to the next Converse, which then waits for the new pipes.
      options_.pipeName = next;
      return Step::kHandedOver;
    }
  }
  bridge.closeBridge();
  return Step::kPeerGone;
}

// Polls until a packet arrives; false means either that the peer ended or that time ran out, and
// only the first sets `peerGone`. With waitMs at 100 it makes 10 attempts, at 0 none. A positive
// result from ReadPacket is taken as nothing yet and tried again.
bool InstallHelperSession::ReadMessage(CommBridge& bridge, std::string& text, bool& peerGone) {
  for (uint32_t waited = 0; waited < options_.waitMs; waited += 10) {
    CBPacket packet;
    const int result = bridge.ReadPacket(packet);
    if (result < 0 || (result == 0 && packet.packetId == CB_PktID_Terminate)) {
      peerGone = true;
      return false;
    }
    if (result == 0) {
      text = packet.text;
      return true;
    }
    std::this_thread::sleep_for(kPause);
  }
  return false;
}

// The process `pid` has our bridge's other FIFO open: it is really the one at the other end.
bool InstallHelperSession::PeerHoldsPipe(pid_t pid, const std::string& name) const {
  // Our own pid would prove nothing about the other end.
  if (pid == getpid()) return false;
  struct stat pipe {};
  if (stat(("/tmp/" + name + "_IN").c_str(), &pipe) != 0) return false;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* entries = opendir(folder.c_str());
  // The folder cannot be opened when the process has gone or we may not look into it; both count
  // as not holding the pipe.
  if (entries == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(entries)) {
    struct stat target {};
    // stat follows the descriptor's link to the open file itself, so equal device and inode
    // numbers mean the same FIFO whatever path it was opened by. A descriptor closed meanwhile
    // just fails stat and is skipped.
    if (entry->d_name[0] != '.' &&
        stat((folder + "/" + entry->d_name).c_str(), &target) == 0 &&
        target.st_dev == pipe.st_dev && target.st_ino == pipe.st_ino) {
      holds = true;
      break;
    }
  }
  closedir(entries);
  return holds;
}

}  // namespace install_helper
