#ifndef FOUNDATION_LOGGING_LOG_TARGET_BASE_H_
#define FOUNDATION_LOGGING_LOG_TARGET_BASE_H_

#include <cstdarg>
#include <mutex>
#include <string>

#include "foundation/logging/log_level.h"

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

// A destination of log records. The registry counts its registrations and never owns it;
// whoever creates a target deletes it after removing it from the registry.
// Thread safety: LogRecord may be called from any thread; a target serialises its own writes.
class LogTargetBase {
 public:
  explicit LogTargetBase(std::string targetListName);
  virtual ~LogTargetBase() = default;

  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  const std::string& TargetListName() const { return targetListName_; }

  void AddUser();
  void RemoveUser();
  int UserCount() const;

  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // `args` belongs to the caller: a target that reads it more than once must va_copy it.
  // `takeLock` asks the target to hold its cross-process lock for the whole write.
  virtual void LogRecord(LogLevel level, const LogNames& names, const char* format, va_list args,
                         bool takeLock) = 0;

 private:
  const std::string targetListName_;
  mutable std::mutex userMutex_;
  int userCount_ = 0;
};

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_TARGET_BASE_H_
