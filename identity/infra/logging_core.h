#ifndef IDENTITY_INFRA_LOGGING_CORE_H_
#define IDENTITY_INFRA_LOGGING_CORE_H_

#include <cstdarg>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "identity/infra/log_target_base.h"

namespace zelvo::kor::internal {

// The process-wide registry of the identity library's log targets: target-list name to the
// targets filed under it, in the order they were added. It owns the targets. When the last
// reference goes (at process end) it first puts the library into its shutdown state, so no
// logger is handed out while the targets are destroyed.
// Thread safety: any thread; lists are filled at set-up and read by every logging thread.
class LoggingCore {
 public:
  static std::shared_ptr<LoggingCore> GetInstance();

  LoggingCore() = default;
  ~LoggingCore();
  LoggingCore(const LoggingCore&) = delete;
  LoggingCore& operator=(const LoggingCore&) = delete;

  // Starts the target (every call, also for one already filed) and files it under its name
  // once. False, and nothing filed, for a null target or one whose Start fails.
  bool AddLogTarget(std::shared_ptr<LogTargetBase> target);

  // Hands the record to each target of the list `targetListName`, in order; nothing for an
  // unknown or null name.
  void Dispatch(const char* targetListName, LogLevel level, const std::string& sessionId,
                const std::string& product, const std::string& component,
                const std::string& subComponent, const std::string& errorId,
                const std::string& reserved, const char* format, va_list args);
  void DispatchIdentifiers(const char* targetListName, const std::string& sessionId,
                           const std::string& codecId, const std::string& deviceId,
                           const std::string& osUserId, const std::string& extraValue);

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<LogTargetBase>>> lists_;  // guarded by mutex_
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOGGING_CORE_H_
