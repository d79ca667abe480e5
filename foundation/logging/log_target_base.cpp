#include "foundation/logging/log_target_base.h"

#include <utility>

namespace tarvo {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case kLogLevelTrace: return "TRACE";
    case kLogLevelDebug: return "DEBUG";
    case kLogLevelInfo: return "INFO";
    case kLogLevelWarn: return "WARN";
    case kLogLevelError: return "ERROR";
    case kLogLevelFatal: return "FATAL";
    case kLogLevelNone: return "NONE";
    default: return "ALL";
  }
}

LogTargetBase::LogTargetBase(std::string targetListName) : targetListName_(std::move(targetListName)) {}

void LogTargetBase::AddUser() {
  std::lock_guard<std::mutex> lock(userMutex_);
  ++userCount_;
}

void LogTargetBase::RemoveUser() {
  std::lock_guard<std::mutex> lock(userMutex_);
  if (userCount_ > 0) --userCount_;
}

int LogTargetBase::UserCount() const {
  std::lock_guard<std::mutex> lock(userMutex_);
  return userCount_;
}

}  // namespace tarvo
