/*
 * Builds a lock between processes on a one-semaphore set whose value is 1 when free and 0 when
 * held. TryLock makes the set if needed and lowers it, and Unlock or the destructor raises it
 * again. The query and wait methods look the set up afresh by key, so they work on objects that
 * never locked.
 */
#include "foundation/threads/system_level_mutex.h"

#include <sys/ipc.h>

#include "foundation/threads/semaphore_set.h"

namespace TarvoUtils {

SystemLevelMutex::SystemLevelMutex(int32_t id) : SystemLevelMutex(id, kKeyPath) {}

SystemLevelMutex::SystemLevelMutex(int32_t id, std::string keyPath)
    : id_(id), keyPath_(std::move(keyPath)) {}

SystemLevelMutex::~SystemLevelMutex() {
  if (held_ && setId_ >= 0) semaphore_set::Adjust(setId_, 0, 1, false);
  held_ = false;
}

bool SystemLevelMutex::TryLock() {
  // Repeated calls do not lower the semaphore again, so a single Unlock releases it however often
  // TryLock succeeded.
  if (held_) return true;
  const key_t key = ftok(keyPath_.c_str(), id_);
  if (key == -1) return false;
  setId_ = semaphore_set::OpenOrCreate(key, {1});
  if (setId_ < 0) return false;
  if (!semaphore_set::Adjust(setId_, 0, -1, false)) return false;
  held_ = true;
  return true;
}

bool SystemLevelMutex::Unlock() {
  if (!held_) return true;
  if (setId_ < 0) return false;
  if (!semaphore_set::Adjust(setId_, 0, 1, false)) return false;
  setId_ = -1;
  held_ = false;
  return true;
}

bool SystemLevelMutex::IsLocked() {
  const key_t key = ftok(keyPath_.c_str(), id_);
  if (key == -1) return false;
  const int id = semaphore_set::OpenExisting(key, 1);
  // A failed read gives -1, which is not 0 and so counts as not locked.
  return id >= 0 && semaphore_set::Value(id, 0) == 0;
}

bool SystemLevelMutex::WaitUntilFree() { return WaitFree(std::nullopt); }

bool SystemLevelMutex::WaitUntilFreeFor(std::chrono::milliseconds limit) { return WaitFree(limit); }

bool SystemLevelMutex::WaitFree(std::optional<std::chrono::milliseconds> limit) {
  const key_t key = ftok(keyPath_.c_str(), id_);
  if (key == -1) return true;
  const int id = semaphore_set::OpenExisting(key, 1);
  // No usable set is treated as free.
  if (id < 0) return true;
  return semaphore_set::WaitPositive(id, 0, limit);
}

}  // namespace TarvoUtils

bool IsSystemLevelMutexLocked(int32_t id) { return TarvoUtils::SystemLevelMutex(id).IsLocked(); }
