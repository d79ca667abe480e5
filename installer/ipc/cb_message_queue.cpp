/*
 * Passes packets between threads first in, first out, each operation under one process-wide lock.
 */
#include "installer/ipc/cb_message_queue.h"

#include <utility>

#include "foundation/threads/named_lock.h"

namespace {

NamedLock& QueueLock() {
  static NamedLock lock("edt.CB.messageQueue");
  return lock;
}

}  // namespace

void CBMessageQueue::push(CBPacket packet) {
  NamedLockGuard guard(QueueLock());
  packets_.push_back(std::move(packet));
}

bool CBMessageQueue::pop(CBPacket& packet) {
  // Test and removal share one lock hold, so two callers can't both take the last packet.
  NamedLockGuard guard(QueueLock());
  if (packets_.empty()) return false;
  packet = std::move(packets_.front());
  packets_.pop_front();
  return true;
}

void CBMessageQueue::clear() {
  NamedLockGuard guard(QueueLock());
  packets_.clear();
}
