#ifndef IDENTITY_CORE_USER_PRINCIPAL_DAO_H_
#define IDENTITY_CORE_USER_PRINCIPAL_DAO_H_

#include <cstdint>
#include <memory>
#include <string>

#include "identity/core/user_principal_entity.h"
#include "identity/infra/storage_manager.h"

namespace zelvo::kor::internal {

enum UserPrincipalDaoStatus : int32_t {
  kUserPrincipalDaoSuccess = 0,
  kUserPrincipalDaoWriteFailed = 1,  // write or delete
  kUserPrincipalDaoReadFailed = 2,
  kUserPrincipalDaoNotJson = 3,
  kUserPrincipalDaoBadDeviceToken = 4,
  kUserPrincipalDaoIncomplete = 5,
  kUserPrincipalDaoWriteAccessDenied = 7,  // write or delete
  kUserPrincipalDaoReadAccessDenied = 8,
  kUserPrincipalDaoNotFound = 9,
};

// The stored principal item: read with its checks, written with fresh time stamps, removed.
// Owns the storage manager it works through. Thread safety: one thread.
class UserPrincipalDao {
 public:
  explicit UserPrincipalDao(std::unique_ptr<StorageManager> storage);
  ~UserPrincipalDao();

  // The principal, its identifier still encrypted; none, and `status` set, on a failure.
  std::unique_ptr<UserPrincipalEntity> GetUserPrincipal(UserPrincipalDaoStatus& status);
  UserPrincipalDaoStatus SaveUserPrincipal(const std::string& creatorId,
                                           const std::string& deviceToken,
                                           const std::string& storedIdentifier);
  UserPrincipalDaoStatus DeleteUserPrincipal();

 private:
  const std::unique_ptr<StorageManager> storage_;
};

// The profile-information item. 0 on success, 3 on any failure.
// Thread safety: one thread.
class UserProfileDao {
 public:
  static constexpr int32_t kFailed = 3;

  explicit UserProfileDao(std::unique_ptr<StorageManager> storage);
  ~UserProfileDao();

  int32_t SaveUserProfileInfo(const std::string& text);
  int32_t GetUserProfileInfo(std::string& text);
  int32_t RemoveUserProfileInfo();

 private:
  const std::unique_ptr<StorageManager> storage_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_USER_PRINCIPAL_DAO_H_
