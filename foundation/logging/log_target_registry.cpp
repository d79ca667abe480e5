#include "foundation/logging/log_target_registry.h"

#include <algorithm>

namespace tarvo {

LogTargetRegistry& LogTargetRegistry::GetInstance() {
  static LogTargetRegistry registry;
  return registry;
}

bool LogTargetRegistry::AddLogTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  // Start runs on every add, also for a target that is registered already.
  if (!target->Start()) return false;
  std::unique_lock lock(mutex_);
  auto& list = lists_[target->GetTargetListName()];
  if (std::find(list.begin(), list.end(), target) != list.end()) return true;
  target->AddUser();
  list.push_back(target);
  return true;
}

bool LogTargetRegistry::RemoveLogTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  bool stopNow = false;
  {
    std::unique_lock lock(mutex_);
    auto found = lists_.find(target->GetTargetListName());
    if (found == lists_.end()) return true;
    auto& list = found->second;
    auto it = std::find(list.begin(), list.end(), target);
    if (it == list.end()) return false;
    list.erase(it);
    if (list.empty()) lists_.erase(found);
    target->RemoveUser();
    stopNow = target->GetUserCount() == 0;
  }
  // Stopped outside the lock: the target is out of every list, so no dispatch reaches it, and
  // a target that logs while stopping cannot deadlock the registry.
  return stopNow ? target->Stop() : true;
}

void LogTargetRegistry::Dispatch(const char* targetListName, LogLevel level, const LogNames& names,
                                 const char* format, va_list args) {
  if (targetListName == nullptr || format == nullptr) return;
  std::shared_lock lock(mutex_);
  auto found = lists_.find(targetListName);
  if (found == lists_.end()) return;
  for (LogTargetBase* target : found->second) {
    va_list copy;
    va_copy(copy, args);
    target->LogRecord(level, names, format, copy, true);
    va_end(copy);
  }
}

}  // namespace tarvo
