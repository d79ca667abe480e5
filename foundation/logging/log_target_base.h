#ifndef FOUNDATION_LOGGING_LOG_TARGET_BASE_H_
#define FOUNDATION_LOGGING_LOG_TARGET_BASE_H_

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/log_level.h"
#include "platform/files/scoped_fd.h"

namespace tarvo {

// The six name fields of a record, in line order. A null name prints as an empty field.
struct LogNames {
  const char* prefix = nullptr;
  const char* role = nullptr;
  const char* module = nullptr;
  const char* component = nullptr;
  const char* tag = nullptr;
  const char* subTag = nullptr;
};

// Lines written at the top of a log file: the first line, "key" + "value" lines, the last line.
struct LogFileHeader {
  std::string firstLine;
  std::vector<std::pair<std::string, std::string>> entries;
  std::string lastLine;
  // Set: the record updates the stored header, which is then written. Clear: the record is
  // written once as it is.
  bool update = false;
};

// A log file opened for appending, one descriptor.
using LogStream = ScopedFd;

// A destination of log records. The registry counts its registrations and never owns it;
// whoever creates a target deletes it after removing it from the registry.
// Thread safety: LogRecord may be called from any thread and a target serialises its own
// writes; SetLogLevel, SetLogFile, Start and Stop belong to set-up and tear-down.
class LogTargetBase {
 public:
  explicit LogTargetBase(std::string targetListName);
  virtual ~LogTargetBase() = default;

  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  // Opens the log path for appending into `stream`. Targets without a file have none to open.
  virtual bool Open(LogStream& stream);
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // `args` belongs to the caller: a target that reads it more than once must va_copy it.
  // `takeLock` asks the target to hold its cross-process lock for the whole write.
  virtual void LogRecord(LogLevel level, const LogNames& names, const char* format, va_list args,
                         bool takeLock) = 0;
  // Writes the stored header (no record), updates and writes it, or writes a one-off header.
  // Only names 1-4 are used. Targets without a file write nothing.
  virtual void WriteHeader(LogLevel level, const LogNames& names, const LogFileHeader* header,
                           bool takeLock);

  // The threshold becomes `level`, lowered by a marker file in the user's Logs folder.
  void SetLogLevel(LogLevel level);
  // A bare file name (null or empty keeps the current one) in `folder`, or in the default log
  // folder when that is null or empty. The result is also the enabled flag.
  bool SetLogFile(const char* fileName, const char* folder);
  LogLevel GetLogLevel() const { return threshold_.load(); }
  const std::string& GetTargetListName() const { return targetListName_; }

  void AddUser();
  void RemoveUser();
  int GetUserCount() const;

 protected:
  const std::string targetListName_;
  const std::string separator_ = " | ";
  std::string fileName_ = "Tarvo.log";
  std::string logPath_;
  std::atomic<LogLevel> threshold_{kLogLevelInfo};
  LogStream stream_;
  bool enabled_ = true;
  bool started_ = false;

 private:
  mutable std::mutex userMutex_;
  int userCount_ = 0;
};

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_TARGET_BASE_H_
