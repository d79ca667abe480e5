#ifndef FOUNDATION_FILES_SWITCH_TO_LOGIN_USER_GUARD_H_
#define FOUNDATION_FILES_SWITCH_TO_LOGIN_USER_GUARD_H_

#include <cstdint>

#include "foundation/threads/named_lock.h"
#include "platform/session/thread_fs_identity.h"

// For its lifetime, the calling thread's file accesses are made as the console user (its user
// id, group and groups), so a root process reads and creates that user's folders with that user's
// rights. Only the calling thread switches; the process-wide recursive lock
// "SwitchToLoginUserCriticalSection" is held from construction to destruction, so switches of
// different threads never interleave and a thread may nest guards.
// Thread safety: construct and destroy on one thread.
class SwitchToLoginUserGuard {
 public:
  SwitchToLoginUserGuard();
  ~SwitchToLoginUserGuard();
  SwitchToLoginUserGuard(const SwitchToLoginUserGuard&) = delete;
  SwitchToLoginUserGuard& operator=(const SwitchToLoginUserGuard&) = delete;

  // The lock every switch is made under.
  static NamedLock& Lock();

 private:
  NamedLockGuard lockGuard_;
  int32_t savedUserId_ = -1;  // -1: nothing was switched
  platform::FsIdentity saved_;
};

#endif  // FOUNDATION_FILES_SWITCH_TO_LOGIN_USER_GUARD_H_
