#ifndef IDENTITY_INFRA_IN_MEMORY_STORAGE_H_
#define IDENTITY_INFRA_IN_MEMORY_STORAGE_H_

#include <mutex>
#include <string>

namespace zelvo::kor::internal {

// What the identity library remembers for one process and never writes to disk: the session's
// device token with its identifier, the user id the sign-in controller started with and the
// user id of the latest token exchange.
// Thread safety: any thread; getters copy and setters replace under the one leaf mutex.
class InMemoryStorage {
 public:
  static InMemoryStorage& GetInstance();

  InMemoryStorage() = default;
  InMemoryStorage(const InMemoryStorage&) = delete;
  InMemoryStorage& operator=(const InMemoryStorage&) = delete;

  std::string GetDeviceToken() const;
  void SetDeviceToken(const std::string& text);
  std::string GetDeviceTokenIdentifier() const;
  void SetDeviceTokenIdentifier(const std::string& text);
  std::string GetCachedUserGuid() const;
  void SetCachedUserGuid(const std::string& text);
  std::string GetTokenUserGuid() const;
  void SetTokenUserGuid(const std::string& text);
  // Sign-out: the device token and its identifier go together; the user ids stay.
  void ClearDeviceToken();

 private:
  std::string Get(const std::string& field) const;
  void Set(std::string& field, const std::string& text);

  mutable std::mutex mutex_;
  std::string deviceToken_;            // guarded by mutex_
  std::string deviceTokenIdentifier_;  // guarded by mutex_
  std::string cachedUserGuid_;         // guarded by mutex_
  std::string tokenUserGuid_;          // guarded by mutex_
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_IN_MEMORY_STORAGE_H_
