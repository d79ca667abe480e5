#ifndef FOUNDATION_THREADS_NAMED_LOCK_H_
#define FOUNDATION_THREADS_NAMED_LOCK_H_

#include <mutex>
#include <string>
#include <variant>

// A lock that is recursive when it has a name and a plain, non-recursive mutex when the name is
// empty. The name only labels the lock; two objects with one name are two separate locks.
// Thread safety: Lock and Unlock may be called from any thread. An unnamed lock must not be
// taken twice by one thread; a named one may, and each Lock needs its Unlock.
class NamedLock {
 public:
  explicit NamedLock(const std::string& name);
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  void Lock();
  void Unlock();

  const std::string& Name() const { return name_; }
  bool IsUnnamed() const { return name_.empty(); }

 private:
  std::string name_;
  std::variant<std::mutex, std::recursive_mutex> lock_;
};

// Holds a NamedLock for the lifetime of the guard.
class NamedLockGuard {
 public:
  explicit NamedLockGuard(NamedLock& lock);
  ~NamedLockGuard();
  NamedLockGuard(const NamedLockGuard&) = delete;
  NamedLockGuard& operator=(const NamedLockGuard&) = delete;

 private:
  NamedLock& lock_;
};

#endif  // FOUNDATION_THREADS_NAMED_LOCK_H_
