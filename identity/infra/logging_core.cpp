#include "identity/infra/logging_core.h"

#include <algorithm>
#include <mutex>

#include "identity/core/kor_lib_factory.h"

namespace zelvo::kor::internal {

std::shared_ptr<LoggingCore> LoggingCore::GetInstance() {
  static const std::shared_ptr<LoggingCore> instance = std::make_shared<LoggingCore>();
  return instance;
}

LoggingCore::~LoggingCore() {
  // Nobody may ask for a logger while the targets go away.
  KorLibFactory::SetShutdownState();
}

bool LoggingCore::AddLogTarget(std::shared_ptr<LogTargetBase> target) {
  if (target == nullptr || !target->Start()) return false;
  const std::unique_lock lock(mutex_);
  std::vector<std::shared_ptr<LogTargetBase>>& list = lists_[target->GetName()];
  if (std::find(list.begin(), list.end(), target) == list.end()) list.push_back(std::move(target));
  return true;
}

void LoggingCore::Dispatch(const char* targetListName, LogLevel level,
                           const std::string& sessionId, const std::string& product,
                           const std::string& component, const std::string& subComponent,
                           const std::string& errorId, const std::string& reserved,
                           const char* format, va_list args) {
  if (targetListName == nullptr) return;
  const std::shared_lock lock(mutex_);
  const auto list = lists_.find(targetListName);
  if (list == lists_.end()) return;
  for (const std::shared_ptr<LogTargetBase>& target : list->second) {
    // Each target consumes its own copy of the arguments.
    va_list copy;
    va_copy(copy, args);
    target->Write(level, sessionId, product, component, subComponent, errorId, reserved, format,
                  copy, 0);
    va_end(copy);
  }
}

void LoggingCore::DispatchIdentifiers(const char* targetListName, const std::string& sessionId,
                                      const std::string& codecId, const std::string& deviceId,
                                      const std::string& osUserId,
                                      const std::string& extraValue) {
  if (targetListName == nullptr) return;
  const std::shared_lock lock(mutex_);
  const auto list = lists_.find(targetListName);
  if (list == lists_.end()) return;
  for (const std::shared_ptr<LogTargetBase>& target : list->second) {
    target->WriteIdentifiers(sessionId, codecId, deviceId, osUserId, extraValue);
  }
}

}  // namespace zelvo::kor::internal
