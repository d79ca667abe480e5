#ifndef IDENTITY_CORE_USER_PRINCIPAL_MANAGER_H_
#define IDENTITY_CORE_USER_PRINCIPAL_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "identity/core/user_principal_dao.h"
#include "identity/core/user_principal_entity.h"

namespace zelvo::kor::internal {

enum PrincipalMgrOperationStatus : int32_t {
  kPrincipalMgrSuccess = 0,
  kPrincipalMgrWriteFailed = 1,
  kPrincipalMgrReadFailed = 2,  // and any other failure
  kPrincipalMgrUnreadable = 3,
  kPrincipalMgrReadAccessDenied = 4,
  kPrincipalMgrWriteAccessDenied = 5,
  kPrincipalMgrNotFound = 6,
  kPrincipalMgrProfileFailed = 12,
};

PrincipalMgrOperationStatus PrincipalMgrStatusOf(UserPrincipalDaoStatus status);

// What a principal manager works with.
struct PrincipalStoreRecord {
  std::string creatorId;
  std::string groupId;  // kept, not used by the store
  std::unique_ptr<UserPrincipalDao> principalDao;
  std::unique_ptr<UserProfileDao> profileDao;
};

class IUserPrincipalMgr {
 public:
  virtual std::unique_ptr<UserPrincipalEntity> FetchPrincipal(
      PrincipalMgrOperationStatus& status) = 0;
  virtual PrincipalMgrOperationStatus SavePrincipal(const std::string& deviceToken,
                                                    const std::string& identifier) = 0;
  virtual PrincipalMgrOperationStatus SavePrincipalAndProfile(const std::string& deviceToken,
                                                              const std::string& profile,
                                                              const std::string& identifier) = 0;
  virtual PrincipalMgrOperationStatus SaveEncryptedProfileInfo(const std::string& profile,
                                                               const std::string& key) = 0;
  virtual PrincipalMgrOperationStatus LoadEncryptedProfileInfo(std::string& profile) = 0;
  virtual PrincipalMgrOperationStatus RemoveEncryptedProfileInfo() = 0;
  virtual PrincipalMgrOperationStatus RemovePrincipal() = 0;
  virtual ~IUserPrincipalMgr() = default;
};

// The signed-in user's principal between runs: its identifier is kept RC4-encrypted with the
// device identifier as key (then Base64), the profile information with the plain identifier as
// key. Neither key is stored. Made for one use and dropped after it.
// Thread safety: one thread.
class UserPrincipalManager : public IUserPrincipalMgr {
 public:
  explicit UserPrincipalManager(std::unique_ptr<PrincipalStoreRecord> record);
  ~UserPrincipalManager() override;

  // The principal with its identifier decrypted (empty when that fails).
  std::unique_ptr<UserPrincipalEntity> FetchPrincipal(PrincipalMgrOperationStatus& status) override;
  // An empty identifier is replaced by the library's. On success the session store takes the
  // device token and its identifier.
  PrincipalMgrOperationStatus SavePrincipal(const std::string& deviceToken,
                                            const std::string& identifier) override;
  PrincipalMgrOperationStatus SavePrincipalAndProfile(const std::string& deviceToken,
                                                      const std::string& profile,
                                                      const std::string& identifier) override;
  PrincipalMgrOperationStatus SaveEncryptedProfileInfo(const std::string& profile,
                                                       const std::string& key) override;
  // A profile that cannot be read with the principal's identifier is deleted.
  PrincipalMgrOperationStatus LoadEncryptedProfileInfo(std::string& profile) override;
  PrincipalMgrOperationStatus RemoveEncryptedProfileInfo() override;
  PrincipalMgrOperationStatus RemovePrincipal() override;

  PrincipalStoreRecord& GetStoreRecord() { return *record_; }

 private:
  const std::unique_ptr<PrincipalStoreRecord> record_;
};

// The key of the stored identifier: the machine's device identifier (the VDI one where the
// library runs in a virtual desktop); empty when it cannot be had.
std::string GetEncryptionDeviceId();

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_USER_PRINCIPAL_MANAGER_H_
