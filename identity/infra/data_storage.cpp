/*
 * Stores data items and their optional attributes in the user's keychain and turns raw keychain
 * codes into the library's status values. The public user and system calls differ only in the
 * domain they pass on. An item with attributes takes two entries: the data under the account, and
 * the attributes as query-string text under the account plus a suffix. The outer methods check
 * names and handle the pair, while the Impl methods work on one entry and look it up before they
 * change it. A lookup that is quickly denied may lock and unlock the keychain and search once
 * more.
 */
#include "identity/infra/data_storage.h"

#include <utility>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

namespace keychain = platform::keychain;

constexpr char kClassTag[] = "DataStorage";
constexpr char kValidatorTag[] = "DataStorageDataValidator";
// The suffix adds 13 bytes, so with the account limit of 513 an item saved with attributes can
// have an account of at most 500 bytes.
constexpr char kAttributesSuffix[] = "{|}ATTRIBUTES";
constexpr char kWriteFailed[] = "%s Error: Failed in writing to storage with error code %d";

constexpr size_t kMaxServiceBytes = 255;
constexpr size_t kMaxAccountBytes = 513;
constexpr size_t kMaxAttributes = 64;
constexpr size_t kMaxAttributeBytes = 256;
// A search that took this long may have waited on the user: it is not tried again.
constexpr std::chrono::milliseconds kUnlockRetryLimit{500};

// The result is tested for null before each use, so storage also works without a logger.
Logger* StorageLogger() { return KorLibFactory::GetLogger(kClassTag); }

// The keychain's result codes and what they mean to the library. A null message is not logged.
struct StatusRow {
  // Both ends belong to the range, and a single code has the same value twice. The codes are
  // negative, so `first` is the one further from zero.
  keychain::KeychainStatus first, last;
  SecureStorageStatus status;
  const char* message;
};
constexpr char kInvalid[] = "%s: Error invalid parameter in data storage, error returned : %d";
constexpr char kMemory[] = "%s: Error insufficient memory in data storage, error returned : %d";
constexpr char kDenied[] = "%s: Error access denied in data storage, error returned : %d";
constexpr char kConversion[] = "%s: Error data conversion in data storage, error returned : %d";
constexpr char kRetrieval[] = "%s: Error data retrieval in data storage, error returned : %d";
constexpr char kStorage[] = "%s: Error insufficient storage in data storage, error returned : %d";
constexpr char kNotFound[] = "%s: Error data not found in data storage, error returned : %d";
constexpr char kOther[] = "%s: Error occurred in data storage, error returned : %d";
// The ranges written as numbers do not overlap. Should a code ever match two rows, the later row
// wins, because the search runs through the whole table.
constexpr StatusRow kStatusTable[] = {
    {0, 0, kSecureStorageSuccess, nullptr},
    {-67767, -67764, kSecureStorageInvalidParameter, kInvalid},
    {-909, -909, kSecureStorageInvalidParameter, kInvalid},
    {-50, -50, kSecureStorageInvalidParameter, kInvalid},
    {-67735, -67735, kSecureStorageInsufficientMemory, kMemory},
    {-67672, -67672, kSecureStorageInsufficientMemory, kMemory},
    {-67597, -67596, kSecureStorageInsufficientMemory, kMemory},
    {-25311, -25311, kSecureStorageInsufficientMemory, kMemory},
    {-108, -108, kSecureStorageInsufficientMemory, kMemory},
    {-34, -34, kSecureStorageInsufficientMemory, kMemory},
    {-67726, -67726, kSecureStorageAccessDenied, kDenied},
    {-25320, -25320, kSecureStorageAccessDenied, kDenied},
    {-25309, -25309, kSecureStorageAccessDenied, kDenied},
    {-25293, -25292, kSecureStorageAccessDenied, kDenied},
    {-128, -128, kSecureStorageAccessDenied, kDenied},
    {-61, -61, kSecureStorageAccessDenied, kDenied},
    {-67594, -67594, kSecureStorageDataConversionError, kConversion},
    {-25317, -25316, kSecureStorageDataRetrievalError, kRetrieval},
    {-25312, -25312, kSecureStorageInsufficientStorage, kStorage},
    {-25302, -25301, kSecureStorageInsufficientStorage, kStorage},
    {-25306, -25306, kSecureStorageItemNotFound, kNotFound},
    {-25303, -25303, kSecureStorageItemNotFound, kNotFound},
    {keychain::kKeychainItemNotFound, keychain::kKeychainItemNotFound, kSecureStorageItemNotFound,
     nullptr},
};

}  // namespace

DataStorage::DataStorage(std::unique_ptr<keychain::KeychainBackend> keychain, SteadyNow now)
    : keychain_(std::move(keychain)), now_(std::move(now)) {}

DataStorage::~DataStorage() = default;

SecureStorageStatus DataStorage::SaveUserItem(const std::string& service,
                                              const std::string& account, const std::string& data,
                                              const StorageAttributes* attributes) {
  return SaveToStorage(kStorageDomainUser, service, account, data, attributes);
}

SecureStorageStatus DataStorage::GetUserItem(const std::string& service,
                                             const std::string& account, std::string& data,
                                             StorageAttributes* attributes) {
  return GetItemFromStorage(kStorageDomainUser, service, account, data, attributes);
}

SecureStorageStatus DataStorage::DeleteUserItem(const std::string& service,
                                                const std::string& account) {
  return DeleteItemFromStorage(kStorageDomainUser, service, account);
}

// Goes through the same checks as the user variant, but GetKeychainHandle gives no keychain for
// the system domain, so even a valid item ends in kSecureStorageOtherError. Reading and deleting
// system items end the same way.
SecureStorageStatus DataStorage::SaveSystemItem(const std::string& service,
                                                const std::string& account,
                                                const std::string& data,
                                                const StorageAttributes* attributes) {
  return SaveToStorage(kStorageDomainSystem, service, account, data, attributes);
}

SecureStorageStatus DataStorage::GetSystemItem(const std::string& service,
                                               const std::string& account, std::string& data,
                                               StorageAttributes* attributes) {
  return GetItemFromStorage(kStorageDomainSystem, service, account, data, attributes);
}

SecureStorageStatus DataStorage::DeleteSystemItem(const std::string& service,
                                                  const std::string& account) {
  return DeleteItemFromStorage(kStorageDomainSystem, service, account);
}

// Writes the data first and the attributes second. If the attribute entry is refused or cannot be
// written, the data is deleted again and the caller gets the attribute error, not the outcome of
// that delete. The delete also takes away data that an earlier save had put under the same
// account, since the new data has replaced it by then.
SecureStorageStatus DataStorage::SaveToStorage(StorageDomain domain, const std::string& service,
                                               const std::string& account,
                                               const std::string& data,
                                               const StorageAttributes* attributes) {
  // All checks on the caller's input come before the first write. The first failing check ends the
  // chain, so the log holds its message and then the general one.
  if (!ValidateDataKey(account) || !ValidateDataResourceName(service) ||
      !ValidateAttributes(attributes) || !ValidateKeychainDataLength(data)) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", "%s: Invalid Storage Param", "SaveToStorage");
    }
    return kSecureStorageInvalidParameter;
  }
  SecureStorageStatus result = SaveToStorageImpl(domain, service, account, data, false);
  if (attributes == nullptr || result != kSecureStorageSuccess) return result;

  const std::string attributeAccount = account + kAttributesSuffix;
  // The longer name must keep the account limit too: 505 bytes pass the check above but make 518
  // with the suffix, which is over 513.
  if (!ValidateDataKey(attributeAccount)) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", "%s: Invalid Storage Data", "SaveToStorage");
    }
    result = kSecureStorageInvalidParameter;
  } else {
    std::string text;
    BuildQueryString(attributes, text);
    result = SaveToStorageImpl(domain, service, attributeAccount, text, false);
    if (result == kSecureStorageSuccess) return result;
  }
  // An item is never left without the attributes it was saved with.
  DeleteItemFromStorage(domain, service, account);
  return result;
}

// Returns the outcome for the data alone. A missing or unreadable attribute entry is no error and
// leaves `attributes` as the caller passed it.
SecureStorageStatus DataStorage::GetItemFromStorage(StorageDomain domain,
                                                    const std::string& service,
                                                    const std::string& account, std::string& data,
                                                    StorageAttributes* attributes) {
  if (!ValidateDataResourceName(service) || !ValidateDataKey(account)) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", "%s: Error invalid storage parameter", "GetItemFromStorage");
    }
    return kSecureStorageInvalidParameter;
  }
  const SecureStorageStatus result = GetItemFromStorageImpl(domain, service, account, data);
  if (attributes != nullptr && result == kSecureStorageSuccess) {
    std::string text;
    if (GetItemFromStorageImpl(domain, service, account + kAttributesSuffix, text) ==
        kSecureStorageSuccess) {
      SplitQueryString(text, attributes);
    }
  }
  return result;
}

SecureStorageStatus DataStorage::DeleteItemFromStorage(StorageDomain domain,
                                                       const std::string& service,
                                                       const std::string& account) {
  if (!ValidateDataResourceName(service) || !ValidateDataKey(account)) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", "%s: Invalid Storage Param", "DeleteItemFromStorage");
    }
    return kSecureStorageInvalidParameter;
  }
  const SecureStorageStatus result = DeleteItemFromStorageImpl(domain, service, account);
  // When the data is already gone, the attribute entry is still removed, so none is left behind.
  // Any other failure stops here, which keeps the attributes of an item that is still stored.
  if (result != kSecureStorageSuccess && result != kSecureStorageItemNotFound) return result;
  // The outcome is ignored, as many items have no attributes. With an account over 500 bytes the
  // lookup refuses the suffixed name, but SaveToStorage refuses it as well, so no entry is missed.
  DeleteItemFromStorageImpl(domain, service, account + kAttributesSuffix);
  return result;
}

// Looks the entry up first, so a missing one returns kSecureStorageItemNotFound without a call to
// Delete. The lookup also fails for a null keychain or the system domain, which is why `keychain_`
// can be used below without another check.
SecureStorageStatus DataStorage::DeleteItemFromStorageImpl(StorageDomain domain,
                                                           const std::string& service,
                                                           const std::string& account) {
  std::string scratch;
  const SecureStorageStatus found = GetItemFromStorage(domain, service, account, scratch, nullptr);
  if (found != kSecureStorageSuccess) return found;
  const keychain::KeychainStatus error = keychain_->Delete(service, account);
  if (error != keychain::kKeychainOk) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", "%s: Got an error while deleting item from keychain %d",
                    "DeleteItemFromStorageImpl", error);
    }
    return MapOSErrorToSecureStorageError(error);
  }
  if (Logger* logger = StorageLogger()) {
    logger->Info("%s: Resource successfully deleted", "DeleteItemFromStorageImpl");
  }
  return kSecureStorageSuccess;
}

// Searches for one entry and, after a quick denial, resets the lock and searches again.
// `unlockRetried_` is set before the recursive call, so a second denial returns at once and the
// recursion goes no deeper than one level. `data` changes only on success.
SecureStorageStatus DataStorage::GetItemFromStorageImpl(StorageDomain domain,
                                                        const std::string& service,
                                                        const std::string& account,
                                                        std::string& data) {
  keychain::KeychainBackend* handle = GetKeychainHandle(domain);
  if (handle == nullptr) return kSecureStorageOtherError;
  std::string found;
  // Started after GetKeychainHandle has done its unlock, so only the search itself is measured.
  const auto start = now_();
  const keychain::KeychainStatus error = handle->Find(service, account, found);
  const auto elapsed = now_() - start;
  if (error == keychain::kKeychainOk) {
    // Empty data leaves the caller's text as it was.
    if (!found.empty()) data = std::move(found);
    return kSecureStorageSuccess;
  }
  const SecureStorageStatus status = MapOSErrorToSecureStorageError(error);
  if (status != kSecureStorageAccessDenied || unlockRetried_.load()) return status;
  const long long elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // A denial after 120 ms goes on to the retry, one after exactly 500 ms does not. The late return
  // leaves `unlockRetried_` unset, so a later quick denial can still use the retry.
  if (elapsed >= kUnlockRetryLimit) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("",
                    "%s: Not trying to unlock keychain again since the time difference is %lld",
                    "GetItemFromStorageImpl", elapsedMs);
    }
    return status;
  }
  // Two threads may both have passed the load above. The exchange lets just one of them see false
  // and go on, and the other returns its denial.
  if (unlockRetried_.exchange(true)) return status;
  if (Logger* logger = StorageLogger()) {
    logger->Error("", "%s: Trying to unlock keychain again since the time difference is %lld",
                  "GetItemFromStorageImpl", elapsedMs);
  }
  if (!TryUnlockAgain(domain)) return status;
  return GetItemFromStorageImpl(domain, service, account, data);
}

// The pointer stays owned by `keychain_`. The result of Unlock is not looked at, so a non-null
// pointer does not promise an open keychain, and callers must go by the code of their own next
// operation.
keychain::KeychainBackend* DataStorage::GetKeychainHandle(StorageDomain domain) {
  if (domain != kStorageDomainUser || !keychain_) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", "%s Error: Failed in SecKeychainCopyDomainDefault", "GetKeychainHandle");
    }
    return nullptr;
  }
  keychain_->Unlock();
  return keychain_.get();
}

// Locks the keychain before unlocking it, because GetKeychainHandle has just asked for an unlock
// and this one should start from a locked state. The code from Lock is only logged; the code from
// Unlock decides the result.
bool DataStorage::TryUnlockAgain(StorageDomain domain) {
  Logger* logger = StorageLogger();
  if (logger != nullptr) logger->Info("%s Trying to unlock the keychain again", "TryUnlockAgain");
  keychain::KeychainBackend* handle = GetKeychainHandle(domain);
  if (handle == nullptr) {
    if (logger != nullptr) {
      logger->Error("", "%s Unable to get keychain handle, got error %d", "TryUnlockAgain",
                    kSecureStorageOtherError);
    }
    return false;
  }
  const keychain::KeychainStatus locked = handle->Lock();
  if (logger != nullptr) {
    logger->Info("%s Got keychain lock status as %d", "TryUnlockAgain", locked);
  }
  const keychain::KeychainStatus unlocked = handle->Unlock();
  if (unlocked != keychain::kKeychainOk) {
    if (logger != nullptr) {
      logger->Error("", "%s Keychain unlock failed with status %d", "TryUnlockAgain", unlocked);
    }
    return false;
  }
  if (logger != nullptr) {
    logger->Info("%s Got keychain unlock status as %d", "TryUnlockAgain", unlocked);
  }
  return true;
}

// Modifies an entry that can be read and otherwise tries to create one. That includes a lookup
// that failed for another reason than a missing entry, in which case the caller sees the outcome
// of Create. `isRetry` is true only for the call made after a delete, which limits delete and
// write to one round.
SecureStorageStatus DataStorage::SaveToStorageImpl(StorageDomain domain,
                                                   const std::string& service,
                                                   const std::string& account,
                                                   const std::string& data, bool isRetry) {
  constexpr char kName[] = "SaveToStorageImpl";
  Logger* logger = StorageLogger();
  if (account.empty() || service.empty()) {
    if (logger != nullptr) logger->Error("", "%s: Error invalid storage parameter", kName);
    return kSecureStorageInvalidParameter;
  }
  std::string scratch;
  // Only the status matters and the text read is dropped. The lookup checks the names again and
  // may use up the single unlock retry. Its success also shows that `keychain_` is set, as the
  // Modify call needs.
  if (GetItemFromStorage(domain, service, account, scratch, nullptr) == kSecureStorageSuccess) {
    const keychain::KeychainStatus error = keychain_->Modify(service, account, data);
    if (error == keychain::kKeychainOk) {
      if (logger != nullptr) logger->Info("%s: New note created", kName);
      return kSecureStorageSuccess;
    }
    // Just the duplicate code is answered with delete and write; any other error goes straight
    // back to the caller.
    if (error != keychain::kKeychainDuplicateItem) {
      if (logger != nullptr) logger->Error("", kWriteFailed, kName, error);
      return MapOSErrorToSecureStorageError(error);
    }
    if (isRetry) {
      if (logger != nullptr) {
        logger->Error("", "%s Got error %d again, returning error.", kName, error);
        logger->Error("", kWriteFailed, kName, error);
      }
      return MapOSErrorToSecureStorageError(error);
    }
    if (logger != nullptr) logger->Error("", "%s Got error %d, trying delete and write.", kName, error);
    // After the delete, the repeated call should find nothing and reach Create. If the entry is
    // found again and Modify reports the same duplicate code, `isRetry` ends the attempt there.
    if (DeleteItemFromStorageImpl(domain, service, account) == kSecureStorageSuccess) {
      return SaveToStorageImpl(domain, service, account, data, true);
    }
    if (logger != nullptr) {
      logger->Error("", "%s Failed to delete data to try delete and write.", kName);
      logger->Error("", kWriteFailed, kName, error);
    }
    return kSecureStorageOtherError;
  }

  keychain::KeychainBackend* handle = GetKeychainHandle(domain);
  if (handle == nullptr) {
    if (logger != nullptr) {
      logger->Error("", "%s Error: Failed to Get Keychain handle", kName);
      logger->Error("", kWriteFailed, kName, kSecureStorageOtherError);
    }
    return kSecureStorageOtherError;
  }
  const keychain::KeychainStatus error = handle->Create(service, account, data);
  if (error != keychain::kKeychainOk) {
    if (logger != nullptr) logger->Error("", kWriteFailed, kName, error);
    return MapOSErrorToSecureStorageError(error);
  }
  if (logger != nullptr) logger->Info("%s: New note created", kName);
  return kSecureStorageSuccess;
}

// Finds the row whose range holds the code: -25292 lies in -25293 to -25292 and gives
// kSecureStorageAccessDenied, the status that can start the unlock retry. A code in no row is
// logged with the general message and gives kSecureStorageOtherError.
SecureStorageStatus DataStorage::MapOSErrorToSecureStorageError(keychain::KeychainStatus error) {
  const StatusRow* match = nullptr;
  for (const StatusRow& row : kStatusTable) {
    if (error >= row.first && error <= row.last) match = &row;
  }
  const char* message = match != nullptr ? match->message : kOther;
  // Success and the plain not-found code have no message. Each first save looks up an entry that
  // does not exist yet, so logging that code would put an error in the log for normal use.
  if (message != nullptr) {
    if (Logger* logger = StorageLogger()) {
      logger->Error("", message, "MapOSErrorToSecureStorageError", error);
    }
  }
  return match != nullptr ? match->status : kSecureStorageOtherError;
}

// A null pointer means no attributes and passes. Exactly 64 attributes, and names or values of
// exactly 256 bytes, are still accepted. The count is checked first, so the loop sees at most 64
// entries.
bool DataStorage::ValidateAttributes(const StorageAttributes* attributes) {
  if (attributes == nullptr) return true;
  const char* failure = nullptr;
  if (attributes->size() > kMaxAttributes) {
    failure = "%s failed: attributes count limit exceeded.";
  } else {
    for (const auto& [name, value] : *attributes) {
      if (name.size() > kMaxAttributeBytes || value.size() > kMaxAttributeBytes) {
        failure = "%s failed: attributes size limit exceeded.";
        break;
      }
    }
  }
  if (failure == nullptr) return true;
  if (Logger* logger = KorLibFactory::GetLogger(kValidatorTag)) {
    logger->Error("", failure, "ValidateAttributes");
  }
  return false;
}

// Accepts 1 to 255 bytes; the size counts bytes, not characters.
bool DataStorage::ValidateDataResourceName(const std::string& service) {
  if (!service.empty() && service.size() <= kMaxServiceBytes) return true;
  if (Logger* logger = KorLibFactory::GetLogger(kValidatorTag)) {
    logger->Error("", "%s failed: resource name size not valid.", "ValidateDataResourceName");
  }
  return false;
}

// Accepts 1 to 513 bytes. SaveToStorage applies it to the plain account and, when there are
// attributes, also to the account with the suffix.
bool DataStorage::ValidateDataKey(const std::string& account) {
  if (!account.empty() && account.size() <= kMaxAccountBytes) return true;
  if (Logger* logger = KorLibFactory::GetLogger(kValidatorTag)) {
    logger->Error("", "%s failed: key size not valid.", "ValidateDataKey");
  }
  return false;
}

// Refuses only empty data and sets no upper limit. Reading relies on this: GetItemFromStorageImpl
// leaves the caller's text alone when the stored data is empty, so an empty item would report
// success without delivering a value.
bool DataStorage::ValidateKeychainDataLength(const std::string& data) {
  if (!data.empty()) return true;
  if (Logger* logger = KorLibFactory::GetLogger(kValidatorTag)) {
    logger->Error("", "%s failed: keychain data size not valid.", "ValidateKeychainDataLength");
  }
  return false;
}

}  // namespace zelvo::kor::internal
