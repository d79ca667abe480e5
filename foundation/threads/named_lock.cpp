/*
 * Forwards each lock and unlock to the mutex type chosen at construction.
 */
#include "foundation/threads/named_lock.h"

NamedLock::NamedLock(const std::string& name) : name_(name) {
  // Otherwise the variant keeps its first alternative, the plain std::mutex.
  if (!name_.empty()) {
    lock_.emplace<std::recursive_mutex>();
  }
}

void NamedLock::Lock() {
  std::visit([](auto& lock) { lock.lock(); }, lock_);
}

void NamedLock::Unlock() {
  std::visit([](auto& lock) { lock.unlock(); }, lock_);
}

NamedLockGuard::NamedLockGuard(NamedLock& lock) : lock_(lock) { lock_.Lock(); }

NamedLockGuard::~NamedLockGuard() { lock_.Unlock(); }
