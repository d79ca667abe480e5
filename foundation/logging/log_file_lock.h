#ifndef FOUNDATION_LOGGING_LOG_FILE_LOCK_H_
#define FOUNDATION_LOGGING_LOG_FILE_LOCK_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/files/scoped_fd.h"
#include "foundation/logging/log_clock.h"

namespace tarvo {

// Serialises every thread of every process that writes one log file. It is an exclusive
// flock on the log file itself (so it follows the file's identity, which rotation keeps: the
// file is emptied in place, never moved) behind a mutex for the threads of this process. The
// kernel drops it when a holder dies.
//
// Anyone who can read the log can also flock it, so waiting is bounded: a Lock that cannot
// get the file within the wait limit fails and the caller drops its record. After such a
// failure the next Locks try once without waiting until one succeeds, so a lock held forever
// costs one wait, not one per record.
// Thread safety: Lock and Unlock from any thread, in pairs on one thread; Open and Close
// during set-up and tear-down. A forked child shares the parent's flock, so a child process
// that logs opens a lock of its own.
class LogFileLock {
 public:
  static constexpr int64_t kDefaultWaitLimitMicros = 5'000'000;

  explicit LogFileLock(LogClock& clock, int64_t waitLimitMicros = kDefaultWaitLimitMicros);
  ~LogFileLock() = default;
  LogFileLock(const LogFileLock&) = delete;
  LogFileLock& operator=(const LogFileLock&) = delete;

  // False when the log file cannot be opened (for example, it does not exist).
  bool Open(const std::string& logPath);
  bool Lock();
  bool Unlock();
  bool Close();

 private:
  bool WaitForFile();

  LogClock& clock_;
  const int64_t waitLimitMicros_;
  std::mutex threads_;
  ScopedFd file_;
  bool timedOut_ = false;  // guarded by threads_
};

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_FILE_LOCK_H_
