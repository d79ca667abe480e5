#ifndef INSTALLER_IPC_COMM_BRIDGE_FIFO_H_
#define INSTALLER_IPC_COMM_BRIDGE_FIFO_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/files/scoped_fd.h"

// The owners a FIFO of a bridge may have: the process's own effective user, and the peer's
// user when one is named (a root child accepts the pair its unprivileged parent made).
struct FifoOwnerRule {
  uid_t ownUid = 0;
  std::optional<uid_t> peerUid;

  bool Accepts(uid_t owner) const { return owner == ownUid || (peerUid && owner == *peerUid); }
};

// Makes a FIFO readable and writable by its owner only. 0 when it was made, EEXIST when
// something is already at the path (checked only when opened), else the errno of mkfifo.
int CreateFifo(const std::string& path);

enum class FifoOpenStatus {
  kOpened,
  // Opening for writing found nobody reading yet.
  kNoReader,
  kFailed,
};

// Opens an existing FIFO, non-blocking, with `accessMode` (O_RDONLY or O_WRONLY). Nothing is
// created and no link is followed; the file must be a FIFO that `rule` accepts as owner and
// that grants nothing to group or others, else kFailed. The file checked is the file opened.
FifoOpenStatus OpenCheckedFifo(const std::string& path, int accessMode, const FifoOwnerRule& rule,
                               ScopedFd& fd);

#endif  // INSTALLER_IPC_COMM_BRIDGE_FIFO_H_
