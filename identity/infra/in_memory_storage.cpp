/*
 * Keeps the session's token and user id strings in one process-wide object. The public getters and
 * setters pass their field to Get or Set, which do the locking, so each call is atomic by itself.
 */
#include "identity/infra/in_memory_storage.h"

namespace zelvo::kor::internal {

InMemoryStorage& InMemoryStorage::GetInstance() {
  // Built on first use; C++ makes this initialisation thread-safe.
  static InMemoryStorage instance;
  return instance;
}

std::string InMemoryStorage::Get(const std::string& field) const {
  const std::lock_guard lock(mutex_);
  // The copy is made before the lock is released.
  return field;
}

void InMemoryStorage::Set(std::string& field, const std::string& text) {
  const std::lock_guard lock(mutex_);
  field = text;
}

std::string InMemoryStorage::GetDeviceToken() const { return Get(deviceToken_); }
void InMemoryStorage::SetDeviceToken(const std::string& text) { Set(deviceToken_, text); }

std::string InMemoryStorage::GetDeviceTokenIdentifier() const {
  return Get(deviceTokenIdentifier_);
}

void InMemoryStorage::SetDeviceTokenIdentifier(const std::string& text) {
  Set(deviceTokenIdentifier_, text);
}

std::string InMemoryStorage::GetCachedUserGuid() const { return Get(cachedUserGuid_); }
void InMemoryStorage::SetCachedUserGuid(const std::string& text) { Set(cachedUserGuid_, text); }
std::string InMemoryStorage::GetTokenUserGuid() const { return Get(tokenUserGuid_); }
void InMemoryStorage::SetTokenUserGuid(const std::string& text) { Set(tokenUserGuid_, text); }

void InMemoryStorage::ClearDeviceToken() {
  // One lock covers both clears, so no reader gets in between. Calling Set here would deadlock, as
  // std::mutex is not recursive.
  const std::lock_guard lock(mutex_);
  deviceToken_.clear();
  deviceTokenIdentifier_.clear();
}

}  // namespace zelvo::kor::internal
