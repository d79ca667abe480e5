#ifndef IDENTITY_INFRA_DATA_STORAGE_H_
#define IDENTITY_INFRA_DATA_STORAGE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "identity/infra/secure_storage.h"
#include "platform/keychain/keychain_backend.h"

namespace zelvo::kor::internal {

// The library's one way into the keychain: validates every call, keeps an item's attributes in
// an attribute item beside it, and retries once after unlocking a keychain that refused a quick
// search. Only the user domain has a keychain here; the system domain answers 1.
// Made for one storage-manager operation and dropped after it, so the unlock recovery runs at
// most once per operation. Thread safety: one thread at a time.
class DataStorage : public SecureStorage {
 public:
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  // `keychain` may be null: every operation then answers 1.
  explicit DataStorage(std::unique_ptr<platform::keychain::KeychainBackend> keychain,
                       SteadyNow now = std::chrono::steady_clock::now);
  ~DataStorage() override;

  SecureStorageStatus SaveUserItem(const std::string& service, const std::string& account,
                                   const std::string& data,
                                   const StorageAttributes* attributes) override;
  SecureStorageStatus GetUserItem(const std::string& service, const std::string& account,
                                  std::string& data, StorageAttributes* attributes) override;
  SecureStorageStatus DeleteUserItem(const std::string& service,
                                     const std::string& account) override;
  SecureStorageStatus SaveSystemItem(const std::string& service, const std::string& account,
                                     const std::string& data,
                                     const StorageAttributes* attributes) override;
  SecureStorageStatus GetSystemItem(const std::string& service, const std::string& account,
                                    std::string& data, StorageAttributes* attributes) override;
  SecureStorageStatus DeleteSystemItem(const std::string& service,
                                       const std::string& account) override;

  SecureStorageStatus SaveToStorage(StorageDomain domain, const std::string& service,
                                    const std::string& account, const std::string& data,
                                    const StorageAttributes* attributes);
  // `data` is left as it was when the item is missing or its data is empty.
  SecureStorageStatus GetItemFromStorage(StorageDomain domain, const std::string& service,
                                         const std::string& account, std::string& data,
                                         StorageAttributes* attributes);
  // Deleting a missing item still removes a stray attribute item, and answers 8.
  SecureStorageStatus DeleteItemFromStorage(StorageDomain domain, const std::string& service,
                                            const std::string& account);

  static SecureStorageStatus MapOSErrorToSecureStorageError(
      platform::keychain::KeychainStatus error);

  static bool ValidateAttributes(const StorageAttributes* attributes);
  static bool ValidateDataResourceName(const std::string& service);
  static bool ValidateDataKey(const std::string& account);
  static bool ValidateKeychainDataLength(const std::string& data);

 private:
  SecureStorageStatus SaveToStorageImpl(StorageDomain domain, const std::string& service,
                                        const std::string& account, const std::string& data,
                                        bool isRetry);
  SecureStorageStatus GetItemFromStorageImpl(StorageDomain domain, const std::string& service,
                                             const std::string& account, std::string& data);
  SecureStorageStatus DeleteItemFromStorageImpl(StorageDomain domain, const std::string& service,
                                                const std::string& account);
  // The keychain of `domain`, asked to unlock (whatever it answers); null when there is none.
  platform::keychain::KeychainBackend* GetKeychainHandle(StorageDomain domain);
  bool TryUnlockAgain(StorageDomain domain);

  const std::unique_ptr<platform::keychain::KeychainBackend> keychain_;
  const SteadyNow now_;
  std::atomic<bool> unlockRetried_{false};
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_DATA_STORAGE_H_
