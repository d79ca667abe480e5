#ifndef FOUNDATION_THREADS_SYSTEM_LEVEL_MUTEX_H_
#define FOUNDATION_THREADS_SYSTEM_LEVEL_MUTEX_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace TarvoUtils {

// A machine-wide mutex: one System V semaphore keyed by ftok("/tmp", id), 1 when free and 0
// when held. Taking it is undone when the holding process exits, however it ends. The set is
// never removed; it stays with the value 1 when free.
// Thread safety: one thread at a time per object; the objects serve between processes.
class SystemLevelMutex {
 public:
  static constexpr const char* kKeyPath = "/tmp";

  explicit SystemLevelMutex(int32_t id);
  // Keyed by another existing file, so that tests do not share the machine-wide keys.
  SystemLevelMutex(int32_t id, std::string keyPath);
  virtual ~SystemLevelMutex();
  SystemLevelMutex(const SystemLevelMutex&) = delete;
  SystemLevelMutex& operator=(const SystemLevelMutex&) = delete;

  // Takes the mutex without waiting; true when this object holds it.
  virtual bool TryLock();
  virtual bool Unlock();
  // True while some process holds it. Creates nothing.
  virtual bool IsLocked();
  // Blocks until nobody holds the mutex, without taking it; true at once when it was never
  // made.
  virtual bool WaitUntilFree();
  // As WaitUntilFree, but false once `limit` passes with the mutex still held.
  bool WaitUntilFreeFor(std::chrono::milliseconds limit);

 private:
  bool WaitFree(std::optional<std::chrono::milliseconds> limit);

  int32_t id_;
  std::string keyPath_;
  int setId_ = -1;
  bool held_ = false;
};

}  // namespace TarvoUtils

// IsLocked of a temporary mutex with this id.
bool IsSystemLevelMutexLocked(int32_t id);

#endif  // FOUNDATION_THREADS_SYSTEM_LEVEL_MUTEX_H_
