#ifndef INSTALLER_IPC_CB_MESSAGE_QUEUE_H_
#define INSTALLER_IPC_CB_MESSAGE_QUEUE_H_

#include <deque>

#include "installer/ipc/cb_packet.h"

// Packets in arrival order. Every queue of the process shares one lock
// ("edt.CB.messageQueue"), held briefly by each push, pop and clear.
// Thread safety: any thread.
class CBMessageQueue {
 public:
  void push(CBPacket packet);
  // False when the queue is empty.
  bool pop(CBPacket& packet);
  void clear();

 private:
  std::deque<CBPacket> packets_;
};

#endif  // INSTALLER_IPC_CB_MESSAGE_QUEUE_H_
