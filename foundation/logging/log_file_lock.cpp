#include "foundation/logging/log_file_lock.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/logging/log_file_access.h"
#include "foundation/logging/log_thread_id.h"
#include "platform/system/process_status.h"

namespace tarvo {
namespace {

// The lock file: a magic, then the word. Free: 0. Held: the holder's thread id, with the top
// bit set while someone may sleep on it.
constexpr char kMagic[8] = {'Z', 'O', 'V', 'L', 'O', 'C', 'K', '1'};
constexpr size_t kWordOffset = sizeof kMagic;
constexpr size_t kFileSize = 64;
constexpr uint32_t kWaiters = 0x80000000u;
constexpr uint32_t kOwner = ~kWaiters;
// A holder only writes one line: a short spin often saves the sleep and the wake.
constexpr int kSpins = 200;
// How long a waiter sleeps before it looks whether the holder still lives.
constexpr int64_t kOwnerCheckMicros = 10'000;

int64_t MonotonicMicros() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Not the private futex operations: the word is shared with other processes.
long FutexWait(uint32_t* word, uint32_t expected, int64_t micros) {
  const timespec timeout{static_cast<time_t>(micros / 1'000'000),
                         static_cast<long>(micros % 1'000'000) * 1000};
  return syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void FutexWakeOne(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

std::string FreshLockFile() {
  std::string content(kFileSize, '\0');
  std::memcpy(content.data(), kMagic, sizeof kMagic);
  return content;
}

bool IsLockFile(int fd) {
  struct stat status {};
  char magic[sizeof kMagic];
  return fstat(fd, &status) == 0 && status.st_size == static_cast<off_t>(kFileSize) &&
         pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
         std::memcmp(magic, kMagic, sizeof magic) == 0;
}

}  // namespace

std::string LogLockFilePath(const std::string& logPath) {
  const size_t slash = logPath.rfind('/');
  if (slash == std::string::npos) return "." + logPath + ".lock";
  return logPath.substr(0, slash + 1) + "." + logPath.substr(slash + 1) + ".lock";
}

LogFileLock::LogFileLock(int64_t waitLimitMicros) : waitLimitMicros_(waitLimitMicros) {}

LogFileLock::~LogFileLock() { Close(); }

bool LogFileLock::Open(const std::string& logPath) {
  if (word_ != nullptr) return true;
  // The lock file takes the log's owner and mode, so the same writers can use both.
  struct stat log {};
  {
    const ScopedFd file = log_file::OpenForReading(logPath);
    if (!file.IsValid() || fstat(file.Get(), &log) != 0) return false;
  }
  const std::string path = LogLockFilePath(logPath);
  bool wasLink = false;
  if (!log_file::RemoveLinkAtPath(path, wasLink)) return false;
  // Another writer may create the file at the same time, or one left unusable may need
  // replacing: a few rounds settle it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ScopedFd file = log_file::OpenForUpdate(path);
    if (!file.IsValid()) {
      if (errno != ENOENT) return false;
      if (!log_file::PutNewFile(path, FreshLockFile(), log, false) && errno != EEXIST) {
        return false;
      }
      continue;
    }
    if (!IsLockFile(file.Get())) {
      if (!log_file::PutNewFile(path, FreshLockFile(), log, true)) return false;
      continue;
    }
    void* mapping = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    if (mapping == MAP_FAILED) return false;
    mapping_ = mapping;
    word_ = reinterpret_cast<uint32_t*>(static_cast<char*>(mapping) + kWordOffset);
    return true;
  }
  return false;
}

bool LogFileLock::Lock() {
  if (word_ == nullptr) return false;
  const uint32_t self = CurrentThreadId();
  std::atomic_ref<uint32_t> word(*word_);
  uint32_t expected = 0;
  if (word.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    if (timedOut_.load(std::memory_order_relaxed)) timedOut_ = false;
    return true;
  }
  if (!timedOut_.load(std::memory_order_relaxed)) return Wait(self);
  // After a time-out nobody waits; a dead holder is still replaced at once.
  const uint32_t holder = expected & kOwner;
  if (holder == 0 || !platform::ThreadIsGone(static_cast<pid_t>(holder)) ||
      !word.compare_exchange_strong(expected, self | kWaiters, std::memory_order_acquire)) {
    return false;
  }
  timedOut_ = false;
  return true;
}

bool LogFileLock::Wait(uint32_t self) {
  std::atomic_ref<uint32_t> word(*word_);
  for (int spin = 0; spin < kSpins; ++spin) {
    CpuRelax();
    uint32_t value = word.load(std::memory_order_relaxed);
    if (value == 0 && word.compare_exchange_weak(value, self, std::memory_order_acquire)) {
      return true;
    }
  }
  const int64_t deadline = MonotonicMicros() + waitLimitMicros_;
  for (;;) {
    uint32_t value = word.load(std::memory_order_relaxed);
    if ((value & kOwner) == 0) {
      // Others may still sleep: whoever takes the lock after a wait wakes the next on release.
      if (word.compare_exchange_weak(value, self | kWaiters, std::memory_order_acquire)) return true;
      continue;
    }
    if ((value & kWaiters) == 0) {
      if (!word.compare_exchange_weak(value, value | kWaiters, std::memory_order_relaxed)) continue;
      value |= kWaiters;
    }
    const int64_t left = deadline - MonotonicMicros();
    if (left <= 0) {
      timedOut_ = true;
      return false;
    }
    if (FutexWait(word_, value, std::min(left, kOwnerCheckMicros)) != 0 && errno == ETIMEDOUT &&
        platform::ThreadIsGone(static_cast<pid_t>(value & kOwner)) &&
        word.compare_exchange_strong(value, self | kWaiters, std::memory_order_acquire)) {
      return true;
    }
  }
}

bool LogFileLock::Unlock() {
  if (word_ == nullptr) return false;
  const uint32_t self = CurrentThreadId();
  std::atomic_ref<uint32_t> word(*word_);
  uint32_t value = word.load(std::memory_order_relaxed);
  do {
    if ((value & kOwner) != self) return false;
  } while (!word.compare_exchange_weak(value, 0, std::memory_order_release,
                                       std::memory_order_relaxed));
  if ((value & kWaiters) != 0) FutexWakeOne(word_);
  return true;
}

bool LogFileLock::Close() {
  if (mapping_ != nullptr) munmap(mapping_, kFileSize);
  mapping_ = nullptr;
  word_ = nullptr;
  return true;
}

}  // namespace tarvo
