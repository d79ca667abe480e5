/*
 * Switches the calling thread's file identity to the console user under a shared lock and puts the
 * old one back on destruction, if a switch took place.
 */
#include "foundation/files/switch_to_login_user_guard.h"

#include <optional>

#include "platform/session/console_user.h"

NamedLock& SwitchToLoginUserGuard::Lock() {
  static NamedLock lock("SwitchToLoginUserCriticalSection");
  return lock;
}

SwitchToLoginUserGuard::SwitchToLoginUserGuard() : lockGuard_(Lock()) {
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  if (!user) return;
  const platform::FsIdentity current = platform::CurrentThreadFsIdentity();
  // A nested guard ends here: the outer one has already switched, so the inner destructor must not
  // restore anything.
  if (user->uid == current.uid) return;
  if (platform::SetThreadFsIdentity(platform::UserFsIdentity(user->uid, user->gid, user->name))) {
    savedUserId_ = static_cast<int32_t>(current.uid);
    saved_ = current;
  } else {
    // Undoes whatever a failed switch may have changed; savedUserId_ stays -1, so the destructor
    // does nothing.
    platform::SetThreadFsIdentity(current);
  }
}

SwitchToLoginUserGuard::~SwitchToLoginUserGuard() {
  if (savedUserId_ != -1) {
    // Runs before the member lockGuard_ is destroyed, so the identity is back before another
    // thread can get the lock.
    platform::SetThreadFsIdentity(saved_);
  }
}
