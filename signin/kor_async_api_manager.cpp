/*
 * Lets one thread wait for the answer to a named call that another thread delivers. The caller
 * adds an entry and waits on its event; the answering side stores the data or the error and then
 * signals; the woken caller reads the result and removes the entry. Results must be stored before
 * the signal, since the waiter may read them as soon as it wakes.
 */
#include "signin/kor_async_api_manager.h"

#include "installer/log/installer_log.h"

namespace signin {
namespace {

constexpr char kCategory[] = "KORAsyncAPIManager";

void LogInside(const char* operation, const std::string& api) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Inside %s for API %s",
                 operation, api.c_str());
}

}  // namespace

KORAsyncAPIManager::KORAsyncAPIManager() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "KORApiManager::KORApiManager");
}

KORAsyncAPIManager::~KORAsyncAPIManager() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "KORApiManager::~KORApiManager");
  close();
}

bool KORAsyncAPIManager::addElement(const std::string& api) {
  LogInside("addElement", api);
  const NamedLockGuard guard(lock_);
  return entries_.try_emplace(api).second;
}

bool KORAsyncAPIManager::checkEntry(const std::string& api) {
  LogInside("checkEntry", api);
  const NamedLockGuard guard(lock_);
  return entries_.count(api) != 0;
}

int KORAsyncAPIManager::waitForAPIEvent(const std::string& api, uint32_t milliseconds) {
  LogInside("waitForAPIEvent", api);
  std::shared_ptr<Event> event;
  {
    const NamedLockGuard guard(lock_);
    if (closed_) return kFailed;
    // Indexing creates a missing entry, so a later addElement for this name returns false.
    event = entries_[api].event;
  }
  const int result = WaitforEvent(event->handle(), milliseconds);
  // The lock is taken again to read closed_. A close during the wait wins over the wait's own
  // result, even if a real answer was signalled as well.
  const NamedLockGuard guard(lock_);
  // Woken by close(): no answer came.
  return closed_ ? kFailed : result;
}

bool KORAsyncAPIManager::setData(const std::string& api, const std::string& data) {
  LogInside("setData", api);
  const NamedLockGuard guard(lock_);
  const auto found = entries_.find(api);
  if (found == entries_.end()) return false;
  found->second.data = data;
  return true;
}

bool KORAsyncAPIManager::setError(const std::string& api, std::error_code error) {
  LogInside("setError", api);
  const NamedLockGuard guard(lock_);
  const auto found = entries_.find(api);
  if (found == entries_.end()) return false;
  found->second.error = error;
  return true;
}

std::string KORAsyncAPIManager::getData(const std::string& api) {
  const NamedLockGuard guard(lock_);
  const auto found = entries_.find(api);
  return found == entries_.end() ? "" : found->second.data;
}

std::error_code KORAsyncAPIManager::getError(const std::string& api) {
  const NamedLockGuard guard(lock_);
  const auto found = entries_.find(api);
  // A missing name gives the default error code, which means no error; checkEntry tells the two
  // apart.
  return found == entries_.end() ? std::error_code() : found->second.error;
}

bool KORAsyncAPIManager::setEvent(const std::string& api) {
  LogInside("setEvent", api);
  const NamedLockGuard guard(lock_);
  const auto found = entries_.find(api);
  if (found == entries_.end()) return false;
  SetEvnt(found->second.event->handle());
  return true;
}

// Call this after the wait has returned. Once the name is gone setEvent finds nothing, so a wait
// still running on the old event can no longer be answered by name.
bool KORAsyncAPIManager::cleanResponse(const std::string& api) {
  LogInside("cleanResponse", api);
  const NamedLockGuard guard(lock_);
  return entries_.erase(api) != 0;
}

void KORAsyncAPIManager::close() {
  const NamedLockGuard guard(lock_);
  // Set before the events are signalled and under the same lock, so that a woken waiter sees it.
  closed_ = true;
  for (auto& [api, entry] : entries_) SetEvnt(entry.event->handle());
}

}  // namespace signin
