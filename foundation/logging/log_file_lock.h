#ifndef FOUNDATION_LOGGING_LOG_FILE_LOCK_H_
#define FOUNDATION_LOGGING_LOG_FILE_LOCK_H_

#include <atomic>
#include <cstdint>
#include <string>


namespace tarvo {

// The hidden file beside a log that holds its lock: ".NEV.log.lock" for "NEV.log".
std::string LogLockFilePath(const std::string& logPath);

// Serialises every thread of every process that writes one log file: a futex word in a small
// lock file beside the log, mapped by every writer. Taking a free lock and releasing one
// without waiters are single atomic operations; a waiter sleeps in the kernel and wakes as
// soon as the holder releases.
//
// The word holds the holder's thread id, so a waiter that has slept for a while looks whether
// that thread still lives and takes the lock over from a dead one. The mapping holds nothing
// but that word: whoever can write the lock file can stall or mix the writers, never reach
// into their memory.
//
// Waiting is bounded: a Lock that cannot get the lock within the wait limit fails and the
// caller drops its record. After such a failure the next Locks do not wait until one
// succeeds, so a lock held forever costs one wait, not one per record.
// Thread safety: Lock and Unlock from any thread, in pairs on one thread; Open and Close
// during set-up and tear-down.
class LogFileLock {
 public:
  static constexpr int64_t kDefaultWaitLimitMicros = 5'000'000;

  explicit LogFileLock(int64_t waitLimitMicros = kDefaultWaitLimitMicros);
  ~LogFileLock();
  LogFileLock(const LogFileLock&) = delete;
  LogFileLock& operator=(const LogFileLock&) = delete;

  // Opens or creates the lock file of the log at `logPath` with the log's owner and mode.
  // False when the log itself cannot be opened (for example, it does not exist).
  bool Open(const std::string& logPath);
  bool Lock();
  bool Unlock();
  bool Close();

 private:
  bool Wait(uint32_t self);

  const int64_t waitLimitMicros_;
  void* mapping_ = nullptr;
  uint32_t* word_ = nullptr;
  std::atomic<bool> timedOut_{false};
};

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_FILE_LOCK_H_
