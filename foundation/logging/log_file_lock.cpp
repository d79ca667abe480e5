#include "foundation/logging/log_file_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "foundation/logging/log_file_access.h"

namespace tarvo {
namespace {

constexpr int64_t kFirstPauseMicros = 50;
constexpr int64_t kLongestPauseMicros = 5'000;

}  // namespace

LogFileLock::LogFileLock(LogClock& clock, int64_t waitLimitMicros)
    : clock_(clock), waitLimitMicros_(waitLimitMicros) {}

bool LogFileLock::Open(const std::string& logPath) {
  if (file_.IsValid()) return true;
  file_ = log_file::OpenForReading(logPath);
  return file_.IsValid();
}

bool LogFileLock::Lock() {
  if (!file_.IsValid()) return false;
  threads_.lock();
  if (WaitForFile()) return true;
  threads_.unlock();
  return false;
}

bool LogFileLock::WaitForFile() {
  if (flock(file_.Get(), LOCK_EX | LOCK_NB) == 0) {
    timedOut_ = false;
    return true;
  }
  if (errno != EWOULDBLOCK || timedOut_) return false;
  const int64_t deadline = clock_.MonotonicMicros() + waitLimitMicros_;
  int64_t pause = kFirstPauseMicros;
  for (;;) {
    const int64_t left = deadline - clock_.MonotonicMicros();
    if (left <= 0) {
      timedOut_ = true;
      return false;
    }
    clock_.SleepMicros(std::min(pause, left));
    pause = std::min(pause * 2, kLongestPauseMicros);
    if (flock(file_.Get(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
  }
}

bool LogFileLock::Unlock() {
  if (!file_.IsValid()) return false;
  const bool released = flock(file_.Get(), LOCK_UN) == 0;
  threads_.unlock();
  return released;
}

bool LogFileLock::Close() {
  file_.Reset();
  return true;
}

}  // namespace tarvo
