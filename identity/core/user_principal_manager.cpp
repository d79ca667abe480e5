/*
 * Keeps the signed-in user's principal and profile information through the two data access objects
 * of its record, encrypting on the way in and decrypting on the way out. The two items form a
 * chain: the device identifier unlocks the stored identifier, and that identifier unlocks the
 * profile. So the principal is saved before the profile, and fetched before the profile can be
 * decrypted. A successful save can also update the session store shared through KorLibFactory.
 * Trouble with the profile item itself is reported as one status, whatever the cause.
 */
#include "identity/core/user_principal_manager.h"

#include <utility>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/device_identifier_provider.h"
#include "identity/infra/in_memory_storage.h"
#include "identity/infra/logger.h"
#include "identity/infra/rc4.h"
#include "identity/infra/text_encoding.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kManagerTag[] = "UserPrincipalManager";

void Info(const char* tag, const char* text) {
  if (Logger* logger = KorLibFactory::GetLogger(tag)) logger->Info("%s", text);
}

void Error(const char* tag, const char* text) {
  if (Logger* logger = KorLibFactory::GetLogger(tag)) logger->Error("", "%s", text);
}

}  // namespace

// Three kinds of bad content, not JSON, a bad device token and an incomplete item, become the one
// unreadable status. A plain read failure has no case of its own and takes the default, as would a
// DAO status added later without a case here.
PrincipalMgrOperationStatus PrincipalMgrStatusOf(UserPrincipalDaoStatus status) {
  switch (status) {
    case kUserPrincipalDaoSuccess: return kPrincipalMgrSuccess;
    case kUserPrincipalDaoWriteFailed: return kPrincipalMgrWriteFailed;
    case kUserPrincipalDaoNotJson:
    case kUserPrincipalDaoBadDeviceToken:
    case kUserPrincipalDaoIncomplete: return kPrincipalMgrUnreadable;
    case kUserPrincipalDaoReadAccessDenied: return kPrincipalMgrReadAccessDenied;
    case kUserPrincipalDaoWriteAccessDenied: return kPrincipalMgrWriteAccessDenied;
    case kUserPrincipalDaoNotFound: return kPrincipalMgrNotFound;
    default: return kPrincipalMgrReadFailed;
  }
}

// The marker decides which kind of identifier is asked for, so its appearing or vanishing can
// change the key under which an already stored identifier has to be decrypted.
std::string GetEncryptionDeviceId() {
  const DeviceIdentifierKind kind =
      KorLibFactory::EnableVdiMarkerExists() ? kDeviceIdVdi : kDeviceIdMachine;
  std::string id;
  if (DeviceIdentifierProvider::GetInstance().GetDeviceId(kind, id) != 0) return "";
  return id;
}

UserPrincipalManager::UserPrincipalManager(std::unique_ptr<PrincipalStoreRecord> record)
    : record_(std::move(record)) {}

UserPrincipalManager::~UserPrincipalManager() = default;

std::unique_ptr<UserPrincipalEntity> UserPrincipalManager::FetchPrincipal(
    PrincipalMgrOperationStatus& status) {
  status = kPrincipalMgrSuccess;
  UserPrincipalDaoStatus read = kUserPrincipalDaoSuccess;
  std::unique_ptr<UserPrincipalEntity> principal = record_->principalDao->GetUserPrincipal(read);
  if (read != kUserPrincipalDaoSuccess || !principal) {
    status = PrincipalMgrStatusOf(read);
    return nullptr;
  }
  // An identifier that cannot be decrypted is simply empty.
  std::string identifier;
  // Undoes SavePrincipal's steps in reverse order: Base64 comes off first, then RC4 under the same
  // device identifier. The result code is not looked at, so the fetch still reports success.
  RC4Decrypt(Base64Decode(principal->GetEncryptedIdentifier()), GetEncryptionDeviceId(),
             identifier);
  principal->SetIdentifier(identifier);
  return principal;
}

PrincipalMgrOperationStatus UserPrincipalManager::SavePrincipal(const std::string& deviceToken,
                                                                const std::string& identifier) {
  // Only the principal gets this fallback; SavePrincipalAndProfile hands the identifier to the
  // profile step as it came.
  const std::string plain =
      identifier.empty() ? KorLibFactory::GetIdentifierForTESKInteraction(false) : identifier;
  const std::string key = GetEncryptionDeviceId();
  std::string cipher;
  // A principal whose identifier cannot be encrypted is saved all the same, without it.
  const std::string stored = RC4Encrypt(plain, key, cipher) == 0 ? Base64Encode(cipher) : "";
  const PrincipalMgrOperationStatus status = PrincipalMgrStatusOf(
      record_->principalDao->SaveUserPrincipal(record_->creatorId, deviceToken, stored));
  // The session store is touched only after the item is stored, so a failed save leaves it as it
  // was.
  if (status != kPrincipalMgrSuccess) return status;
  if (!deviceToken.empty() && !key.empty()) {
    // Asked of the library again after the save, not taken from plain. When it is empty neither
    // session value is set, which keeps token and identifier changing as a pair.
    const std::string current = KorLibFactory::GetIdentifierForTESKInteraction(false);
    if (!current.empty()) {
      InMemoryStorage& session = KorLibFactory::GetInMemoryStorage();
      session.SetDeviceToken(deviceToken);
      session.SetDeviceTokenIdentifier(current);
    }
  }
  Info(kManagerTag, "Successfully saved principal");
  return status;
}

PrincipalMgrOperationStatus UserPrincipalManager::SavePrincipalAndProfile(
    const std::string& deviceToken, const std::string& profile, const std::string& identifier) {
  // There is no rollback: with an empty identifier the principal stays saved under the library's
  // identifier, while the profile step refuses the empty key and the call returns
  // kPrincipalMgrProfileFailed.
  const PrincipalMgrOperationStatus saved = SavePrincipal(deviceToken, identifier);
  if (saved == kPrincipalMgrSuccess) return SaveEncryptedProfileInfo(profile, identifier);
  Info("UserPrincipalManager SaveUserPrincipalAndProfile",
       "Failed to save principal in SavePrincipalAndProfile");
  return saved;
}

// The key has to be the plain identifier saved with the principal, because
// LoadEncryptedProfileInfo decrypts with the one it fetches from there.
PrincipalMgrOperationStatus UserPrincipalManager::SaveEncryptedProfileInfo(
    const std::string& profile, const std::string& key) {
  if (profile.empty() || key.empty()) {
    Error(kManagerTag, "Profile or Key is Empty");
    return kPrincipalMgrProfileFailed;
  }
  std::string cipher;
  if (RC4Encrypt(profile, key, cipher) != 0) {
    Error(kManagerTag, "Failed to Encrypt the Zelvo Profile Info");
    return kPrincipalMgrProfileFailed;
  }
  if (record_->profileDao->SaveUserProfileInfo(Base64Encode(cipher)) != 0) {
    Error(kManagerTag, "Failed to save Zelvo Profile Info");
    return kPrincipalMgrProfileFailed;
  }
  Info(kManagerTag, "Successfully saved Zelvo Profile Info");
  return kPrincipalMgrSuccess;
}

PrincipalMgrOperationStatus UserPrincipalManager::LoadEncryptedProfileInfo(std::string& profile) {
  std::string stored;
  // A failure to read the item ends the call before anything is deleted.
  if (record_->profileDao->GetUserProfileInfo(stored) != 0) {
    Error(kManagerTag, "Failed to Fetch Zelvo Profile Info");
    return kPrincipalMgrProfileFailed;
  }
  PrincipalMgrOperationStatus fetched = kPrincipalMgrSuccess;
  const std::unique_ptr<UserPrincipalEntity> principal = FetchPrincipal(fetched);
  // Any failed fetch, a denied read as much as a missing principal, takes the stored profile with
  // it. The result of the removal is ignored; the caller gets the same status either way.
  if (fetched != kPrincipalMgrSuccess) {
    RemoveEncryptedProfileInfo();
    Error(kManagerTag,
          "Retrieval of Zelvo User Info Failed while trying to fetch Zelvo Profile Info. "
          "Deleting the Zelvo Profile Info");
    return kPrincipalMgrProfileFailed;
  }
  std::string plain;
  if (RC4Decrypt(Base64Decode(stored), principal->GetIdentifier(), plain) != 0) {
    RemoveEncryptedProfileInfo();
    Error(kManagerTag, "Decryption failed for Zelvo Profile Info. Deleting the Zelvo Profile Info");
    return kPrincipalMgrProfileFailed;
  }
  // Assigned only now, so the caller's string keeps its old value on every failure above.
  profile = plain;
  Info(kManagerTag, "Successfully fetched Zelvo Profile Info");
  return kPrincipalMgrSuccess;
}

PrincipalMgrOperationStatus UserPrincipalManager::RemoveEncryptedProfileInfo() {
  if (record_->profileDao->RemoveUserProfileInfo() != 0) {
    Error(kManagerTag, "Failed to remove Zelvo Profile Info");
    return kPrincipalMgrProfileFailed;
  }
  Info(kManagerTag, "Successfully removed Zelvo Profile Info");
  return kPrincipalMgrSuccess;
}

// Leaves the profile item in place; a later LoadEncryptedProfileInfo that finds no principal
// deletes it.
PrincipalMgrOperationStatus UserPrincipalManager::RemovePrincipal() {
  const PrincipalMgrOperationStatus status =
      PrincipalMgrStatusOf(record_->principalDao->DeleteUserPrincipal());
  if (status == kPrincipalMgrSuccess) {
    Info(kManagerTag, "Successfully removed principal");
  } else {
    Error(kManagerTag, "Failed to remove principal");
  }
  return status;
}

}  // namespace zelvo::kor::internal
