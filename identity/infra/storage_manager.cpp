/*
 * Maps the kinds of identity data to fixed service and account names and passes them to Save, Get
 * or Delete. Those three open the keychain afresh through MakeStorage and release the storage
 * object on return, so no handle is held between calls. The environment, settled once in Create,
 * decides which service names carry the stage suffix. Proxy credentials take a second path: a copy
 * shared by the managers of the process is written before the keychain and asked before it.
 */
#include "identity/infra/storage_manager.h"

#include <mutex>
#include <utility>

#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

// Items are found by these texts, so changing one leaves items stored under the old name out of
// reach. The proxy and user OS info names are the same in every environment.
constexpr char kProxyUserService[] = "Zelvo Proxy Username";
constexpr char kProxyUserAccount[] = "Username";
constexpr char kProxyPasswordService[] = "Zelvo Proxy Password";
constexpr char kProxyPasswordAccount[] = "Password";
constexpr char kUserOSInfoService[] = "Zelvo User OS Info";
constexpr char kUserOSInfoAccount[] = "User OS Info";
constexpr char kPrincipalService[] = "Zelvo User Info";
constexpr char kPrincipalAccount[] = "User DT";
constexpr char kProfileService[] = "Zelvo Profile Info";
constexpr char kProfileAccount[] = "User Profile";
constexpr char kStageSuffix[] = " (STG)";

// The proxy credentials of this process; a non-empty user name means they are known.
struct ProxyCredentialCopy {
  std::mutex mutex;
  std::string user;      // guarded by mutex
  std::string password;  // guarded by mutex
};

// The copy is built on the first call, once even when threads race for it, and lives until the
// process exits, so short-lived managers can share it.
ProxyCredentialCopy& ProxyCredentials() {
  static ProxyCredentialCopy copy;
  return copy;
}

// Where a root process without a session bus keeps the items: a folder of the maker's that only
// root may enter.
std::string RootStoreFolder() {
  std::string makerFolder;
  if (GetMakerAppSupportFolder(makerFolder) != 0) return "";
  // No separator is added, so the maker's folder must already end with one.
  return makerFolder + "Keychain";
}

}  // namespace

std::unique_ptr<StorageManager> StorageManager::Create(bool vdi, int32_t /*mode*/,
                                                       KeychainOpener openKeychain) {
  int32_t environment = kEnvironmentProduction;
  if (const KorLibConfig* config = KorLibFactory::GetConfig()) {
    environment = config->GetEnvironment();
  } else {
    SelectEnvironment(environment);
  }
  if (!openKeychain) {
    // RootStoreFolder runs inside the lambda, so the folder is worked out at each open and not in
    // Create.
    openKeychain = [] { return platform::keychain::OpenUserKeychain(RootStoreFolder()); };
  }
  return std::make_unique<StorageManager>(vdi, environment, std::move(openKeychain));
}

StorageManager::StorageManager(bool vdi, int32_t environment, KeychainOpener openKeychain)
    : vdi_(vdi), environment_(environment), openKeychain_(std::move(openKeychain)) {}

StorageManager::~StorageManager() = default;

// Whatever is not production gets the suffix: 5 gives "Zelvo User Info", while 2 and 1 give "Zelvo
// User Info (STG)".
std::string StorageManager::PrincipalService() const {
  return environment_ == kEnvironmentProduction ? kPrincipalService
                                                : std::string(kPrincipalService) + kStageSuffix;
}

// Tests for stage where PrincipalService tests for production, so the two differ in other
// environments: 1 gives plain "Zelvo Profile Info" beside a suffixed principal. Making the
// conditions alike would change the name under which items are looked up.
std::string StorageManager::ProfileService() const {
  return environment_ == kEnvironmentStage ? std::string(kProfileService) + kStageSuffix
                                           : kProfileService;
}

std::unique_ptr<DataStorage> StorageManager::MakeStorage() const {
  std::unique_ptr<platform::keychain::KeychainBackend> keychain = openKeychain_();
  // Save, Get and Delete turn this null into kSecureStorageMissing.
  if (!keychain) return nullptr;
  return std::make_unique<DataStorage>(std::move(keychain));
}

SecureStorageStatus StorageManager::Save(const std::string& service, const std::string& account,
                                         const std::string& data) const {
  const std::unique_ptr<DataStorage> storage = MakeStorage();
  if (!storage) return kSecureStorageMissing;
  return storage->SaveUserItem(service, account, data, nullptr);
}

SecureStorageStatus StorageManager::Get(const std::string& service, const std::string& account,
                                        std::string& data) const {
  const std::unique_ptr<DataStorage> storage = MakeStorage();
  if (!storage) return kSecureStorageMissing;
  return storage->GetUserItem(service, account, data, nullptr);
}

SecureStorageStatus StorageManager::Delete(const std::string& service,
                                           const std::string& account) const {
  const std::unique_ptr<DataStorage> storage = MakeStorage();
  if (!storage) return kSecureStorageMissing;
  return storage->DeleteUserItem(service, account);
}

// The process-wide copy changes first and keeps the new pair even when a keychain write then
// fails, so later loads return what the caller set, not what was stored.
SecureStorageStatus StorageManager::SaveProxyCredentials(const std::string& user,
                                                         const std::string& password,
                                                         bool persist) {
  {
    ProxyCredentialCopy& copy = ProxyCredentials();
    // Held for the assignment only; the block ends before the keychain calls, so no thread waits
    // here for another's keychain work.
    const std::lock_guard lock(copy.mutex);
    copy.user = user;
    copy.password = user.empty() ? std::string() : password;
  }
  if (!persist) return kSecureStorageSuccess;
  if (!user.empty()) {
    const SecureStorageStatus saved = Save(kProxyUserService, kProxyUserAccount, user);
    // After a failure here the password item is left as it was.
    if (saved != kSecureStorageSuccess) return saved;
    return Save(kProxyPasswordService, kProxyPasswordAccount, password);
  }
  const SecureStorageStatus deleted = Delete(kProxyUserService, kProxyUserAccount);
  // A missing user-name item ends the call too, with its not-found status, and the password item
  // is not tried.
  if (deleted != kSecureStorageSuccess) return deleted;
  return Delete(kProxyPasswordService, kProxyPasswordAccount);
}

SecureStorageStatus StorageManager::LoadProxyCredentials(std::string& user,
                                                         std::string& password) {
  ProxyCredentialCopy& copy = ProxyCredentials();
  {
    const std::lock_guard lock(copy.mutex);
    // The name alone decides: a copy with a name and an empty password counts as known and is
    // returned without opening a keychain.
    if (!copy.user.empty()) {
      user = copy.user;
      password = copy.password;
      return kSecureStorageSuccess;
    }
  }
  // Both reads go straight into the caller's strings, so when the password read fails `user`
  // already holds the stored name.
  const SecureStorageStatus userRead = Get(kProxyUserService, kProxyUserAccount, user);
  if (userRead != kSecureStorageSuccess) return userRead;
  const SecureStorageStatus passwordRead =
      Get(kProxyPasswordService, kProxyPasswordAccount, password);
  if (passwordRead != kSecureStorageSuccess) return passwordRead;
  const std::lock_guard lock(copy.mutex);
  copy.user = user;
  copy.password = password;
  return kSecureStorageSuccess;
}

SecureStorageStatus StorageManager::SaveUserOSInfo(const std::string& text,
                                                   const StorageAttributes* /*options*/) {
  // Refused before Save, so an empty text opens no keychain.
  if (text.empty()) return kSecureStorageInvalidParameter;
  return Save(kUserOSInfoService, kUserOSInfoAccount, text);
}

SecureStorageStatus StorageManager::DeleteUserOSInfo() {
  return Delete(kUserOSInfoService, kUserOSInfoAccount);
}

SecureStorageStatus StorageManager::SavePrincipalItem(const std::string& data,
                                                      const StorageAttributes* /*attributes*/) {
  if (data.empty()) return kSecureStorageInvalidParameter;
  return Save(PrincipalService(), kPrincipalAccount, data);
}

SecureStorageStatus StorageManager::GetPrincipalItem(std::string& data,
                                                     StorageAttributes* /*attributes*/) {
  return Get(PrincipalService(), kPrincipalAccount, data);
}

SecureStorageStatus StorageManager::RemovePrincipalItem(bool /*flag*/) {
  return Delete(PrincipalService(), kPrincipalAccount);
}

SecureStorageStatus StorageManager::SaveProfileInfoItem(const std::string& data) {
  return Save(ProfileService(), kProfileAccount, data);
}

SecureStorageStatus StorageManager::GetProfileInfoItem(std::string& data) {
  // A fresh string takes the read and replaces `data` whatever the status, so a failed read can't
  // leave an earlier profile in the caller's hands.
  std::string read;
  const SecureStorageStatus status = Get(ProfileService(), kProfileAccount, read);
  data = read;
  return status;
}

SecureStorageStatus StorageManager::RemoveProfileInfoItem() {
  return Delete(ProfileService(), kProfileAccount);
}

}  // namespace zelvo::kor::internal
