#ifndef FOUNDATION_LOGGING_LOG_TARGET_REGISTRY_H_
#define FOUNDATION_LOGGING_LOG_TARGET_REGISTRY_H_

#include <cstdarg>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/logging/log_target_base.h"

namespace tarvo {

// The process-wide map from target-list name to the targets registered under it, in
// registration order. Dispatches run concurrently with each other; adding or removing a
// target waits until no dispatch is in flight, so a removed target is never written to after
// RemoveLogTarget returns.
class LogTargetRegistry {
 public:
  static LogTargetRegistry& GetInstance();

  LogTargetRegistry() = default;
  LogTargetRegistry(const LogTargetRegistry&) = delete;
  LogTargetRegistry& operator=(const LogTargetRegistry&) = delete;

  bool AddLogTarget(LogTargetBase* target);
  bool RemoveLogTarget(LogTargetBase* target);
  void Dispatch(const char* targetListName, LogLevel level, const LogNames& names,
                const char* format, va_list args);

 private:
  std::shared_mutex mutex_;
  std::map<std::string, std::vector<LogTargetBase*>> lists_;
};

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_TARGET_REGISTRY_H_
