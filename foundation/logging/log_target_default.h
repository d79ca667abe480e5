#ifndef FOUNDATION_LOGGING_LOG_TARGET_DEFAULT_H_
#define FOUNDATION_LOGGING_LOG_TARGET_DEFAULT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/logging/log_clock.h"
#include "foundation/logging/log_file_lock.h"
#include "foundation/logging/log_target_base.h"

namespace tarvo {

// A log file in the console user's Logs folder, shared by every process of the installer that
// writes the same path. One line per record: time, level, the six names, thread, effective
// user and the message, with passwords masked and tokens kept out. A record's line is built
// before the file lock is taken; every record from the registry then holds the lock to read
// the clock, rotate when due and write, so lines of different threads and processes never
// mix and their times never go backwards. Under that lock the file is rotated by size, old
// copies are pruned and the header is written again at the top of the emptied file.
// Thread safety: LogRecord and WriteHeader from any thread; the rest during set-up and
// tear-down.
class LogTargetDefault : public LogTargetBase {
 public:
  explicit LogTargetDefault(std::string targetListName, LogClock& clock = SystemLogClock());
  ~LogTargetDefault() override;

  bool Open(LogStream& stream) override;
  bool Start() override;
  bool Stop() override;
  void LogRecord(LogLevel level, const LogNames& names, const char* format, va_list args,
                 bool takeLock) override;
  // The record without an argument list: `text` is the message as it is.
  void LogRecord(LogLevel level, const LogNames& names, const std::string& text, bool takeLock);
  void WriteHeader(LogLevel level, const LogNames& names, const LogFileHeader* header,
                   bool takeLock) override;
  void WriteLine(const std::string& text);

  // How long a record waits for the file lock before it is dropped; used by the next start
  // that creates the lock.
  void SetLockWaitLimit(int64_t micros) { lockWaitLimitMicros_ = micros; }
  // Rotates at `bytes` instead of the threshold's size, so tests rotate often.
  void SetRotationLimitForTesting(uint64_t bytes) { rotationLimitForTesting_ = bytes; }

 private:
  void WriteRecord(LogLevel level, const LogNames& names, const std::string& message,
                   bool takeLock);
  void WriteText(const std::string& text);
  bool CheckSizeAndRotate();
  bool CopyToRotatedName();
  void Close();

  LogClock& clock_;
  int64_t lockWaitLimitMicros_ = LogFileLock::kDefaultWaitLimitMicros;
  uint64_t rotationLimitForTesting_ = 0;
  std::unique_ptr<LogFileLock> lock_;
  std::mutex headerMutex_;
  LogFileHeader header_;  // guarded by headerMutex_
  std::atomic<bool> headerPending_{false};
  // Whole seconds; read and written under the file lock.
  int64_t lastSizeCheck_ = 0;
  int64_t lastRecord_ = 0;
};

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_TARGET_DEFAULT_H_
