#ifndef IDENTITY_INFRA_STORAGE_MANAGER_H_
#define IDENTITY_INFRA_STORAGE_MANAGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "identity/infra/data_storage.h"
#include "platform/keychain/keychain_backend.h"

namespace zelvo::kor::internal {

// Names the keychain items of the library's identity data and reads, writes and deletes them,
// each operation through a storage object of its own (4 when none can be made). The proxy
// credentials are also kept in a process-wide copy.
// Lives for one call of its owner. Thread safety: not shared; the proxy-credential copy is
// guarded by its own lock.
class StorageManager {
 public:
  using KeychainOpener = std::function<std::unique_ptr<platform::keychain::KeychainBackend>()>;

  // For the library's configured environment, else the one the selection names (5 when it
  // names none); on the keychains `openKeychain` gives, by default the process's user keychain.
  // `mode` is accepted for the callers' sake and has no effect.
  static std::unique_ptr<StorageManager> Create(bool vdi, int32_t mode = 0,
                                                KeychainOpener openKeychain = {});
  StorageManager(bool vdi, int32_t environment, KeychainOpener openKeychain);
  ~StorageManager();

  // Keeps the pair in the process-wide copy (an empty user name empties it); with `persist`
  // also writes both items, or deletes them for an empty user name, stopping at the first
  // failure.
  SecureStorageStatus SaveProxyCredentials(const std::string& user, const std::string& password,
                                           bool persist);
  // The process-wide copy when it holds a user name; else both items, which then fill it.
  SecureStorageStatus LoadProxyCredentials(std::string& user, std::string& password);

  // `options` are accepted for the callers' sake and not stored.
  SecureStorageStatus SaveUserOSInfo(const std::string& text,
                                     const StorageAttributes* options = nullptr);
  SecureStorageStatus DeleteUserOSInfo();

  // `attributes` and `flag` are accepted for the callers' sake and have no effect.
  SecureStorageStatus SavePrincipalItem(const std::string& data,
                                        const StorageAttributes* attributes = nullptr);
  // `data` keeps its value on a failure.
  SecureStorageStatus GetPrincipalItem(std::string& data, StorageAttributes* attributes = nullptr);
  SecureStorageStatus RemovePrincipalItem(bool flag = false);

  SecureStorageStatus SaveProfileInfoItem(const std::string& data);
  // `data` is empty after a failure.
  SecureStorageStatus GetProfileInfoItem(std::string& data);
  SecureStorageStatus RemoveProfileInfoItem();

  int32_t environment() const { return environment_; }
  // The principal's and the profile's service names in this environment.
  std::string PrincipalService() const;
  std::string ProfileService() const;

 private:
  std::unique_ptr<DataStorage> MakeStorage() const;
  SecureStorageStatus Save(const std::string& service, const std::string& account,
                           const std::string& data) const;
  SecureStorageStatus Get(const std::string& service, const std::string& account,
                          std::string& data) const;
  SecureStorageStatus Delete(const std::string& service, const std::string& account) const;

  const bool vdi_;
  const int32_t environment_;
  const KeychainOpener openKeychain_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_STORAGE_MANAGER_H_
