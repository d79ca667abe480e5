#ifndef IDENTITY_INFRA_SECURE_STORAGE_H_
#define IDENTITY_INFRA_SECURE_STORAGE_H_

#include <cstdint>
#include <string>

#include "identity/infra/http_utils.h"

namespace zelvo::kor::internal {

// The outcome of every keychain operation of the library.
enum SecureStorageStatus : int32_t {
  kSecureStorageSuccess = 0,
  kSecureStorageOtherError = 1,
  kSecureStorageDataConversionError = 2,
  kSecureStorageDataRetrievalError = 3,
  kSecureStorageMissing = 4,  // no storage object could be made
  kSecureStorageInvalidParameter = 5,
  kSecureStorageInsufficientMemory = 6,
  kSecureStorageInsufficientStorage = 7,
  kSecureStorageItemNotFound = 8,
  kSecureStorageAccessDenied = 9,
};

// Which keychain an operation works on: the logged-in user's or the system's.
enum StorageDomain : int32_t { kStorageDomainUser = 0, kStorageDomainSystem = 1 };

// Ordered (name, value) pairs kept in an attribute item beside an item.
using StorageAttributes = QueryParameterList;

// Items of a keychain named by service and account. An absent attribute list means no
// attribute item is written or read.
class SecureStorage {
 public:
  virtual SecureStorageStatus SaveUserItem(const std::string& service, const std::string& account,
                                           const std::string& data,
                                           const StorageAttributes* attributes) = 0;
  virtual SecureStorageStatus GetUserItem(const std::string& service, const std::string& account,
                                          std::string& data, StorageAttributes* attributes) = 0;
  virtual SecureStorageStatus DeleteUserItem(const std::string& service,
                                             const std::string& account) = 0;
  virtual SecureStorageStatus SaveSystemItem(const std::string& service,
                                             const std::string& account, const std::string& data,
                                             const StorageAttributes* attributes) = 0;
  virtual SecureStorageStatus GetSystemItem(const std::string& service,
                                            const std::string& account, std::string& data,
                                            StorageAttributes* attributes) = 0;
  virtual SecureStorageStatus DeleteSystemItem(const std::string& service,
                                               const std::string& account) = 0;
  virtual ~SecureStorage() = default;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_SECURE_STORAGE_H_
