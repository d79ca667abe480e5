/*
 * Loads, saves and deletes the stored principal, and does the same for a profile text, through a
 * StorageManager that each object owns. Loading a principal passes through stages: read the item,
 * parse it as JSON, check the required fields, then parse the device token for the user id. The
 * first stage that fails sets its own status, logs and ends the load with a null result. The
 * profile methods treat their text as opaque and report only 0 or kFailed.
 */
#include "identity/core/user_principal_dao.h"

#include <json/json.h>

#include <exception>
#include <utility>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/clock.h"
#include "identity/infra/device_token_parser.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kPrincipalTag[] = "UserPrincipalDao";
constexpr char kProfileTag[] = "UserProfileDao";

// The format must hold exactly one %s, which receives the method's name. Without a logger the
// message is dropped.
void LogError(const char* tag, const char* format, const char* name) {
  if (Logger* logger = KorLibFactory::GetLogger(tag)) logger->Error("", format, name);
}

// Meant for failures only: a success passed in would fall to the default and be reported as a
// failed read.
UserPrincipalDaoStatus ReadStatus(SecureStorageStatus status) {
  switch (status) {
    case kSecureStorageItemNotFound: return kUserPrincipalDaoNotFound;
    case kSecureStorageAccessDenied: return kUserPrincipalDaoReadAccessDenied;
    default: return kUserPrincipalDaoReadFailed;
  }
}

// Serves saving and deleting alike, so a denied delete is reported as write access denied.
UserPrincipalDaoStatus WriteStatus(SecureStorageStatus status) {
  return status == kSecureStorageAccessDenied ? kUserPrincipalDaoWriteAccessDenied
                                              : kUserPrincipalDaoWriteFailed;
}

}  // namespace

// Takes ownership of the storage, which must not be null because the methods use it without
// checking.
UserPrincipalDao::UserPrincipalDao(std::unique_ptr<StorageManager> storage)
    : storage_(std::move(storage)) {}

UserPrincipalDao::~UserPrincipalDao() = default;

// The status is written on failure only. On success it keeps the caller's value, so callers should
// go by whether the result is null.
std::unique_ptr<UserPrincipalEntity> UserPrincipalDao::GetUserPrincipal(
    UserPrincipalDaoStatus& status) {
  constexpr char kName[] = "GetUserPrincipal";
  std::string bytes;
  const SecureStorageStatus read = storage_->GetPrincipalItem(bytes);
  if (read != kSecureStorageSuccess) {
    status = ReadStatus(read);
    LogError(kPrincipalTag, "%s failed in GetUserProfile", kName);
    return nullptr;
  }
  std::unique_ptr<UserPrincipalStoredEntity> stored;
  // Covers both steps because jsoncpp can throw as well as return false, for example when a value
  // has an unsuitable type. Either way the caller sees kUserPrincipalDaoNotJson.
  try {
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors)) {
      status = kUserPrincipalDaoNotJson;
      LogError(kPrincipalTag, "%s failed in parsing principal", kName);
      return nullptr;
    }
    stored = UserPrincipalStoredEntity::FromJsonString(root);
  } catch (const std::exception&) {
    status = kUserPrincipalDaoNotJson;
    LogError(kPrincipalTag, "%s : exception in parsing principal", kName);
    return nullptr;
  }
  // A time stamp of 0 counts as missing. The identifier for TESK interaction is not checked, so it
  // may be empty in a loaded principal.
  if (stored->deviceToken.empty() || stored->creationTimestamp == 0 ||
      stored->modificationTimestamp == 0 || stored->creatorId.empty()) {
    status = kUserPrincipalDaoIncomplete;
    LogError(kPrincipalTag, "%s : error invalid stored principal", kName);
    return nullptr;
  }
  std::string deviceId, userId, tokenId, clientId;
  // The user id is not taken from a stored field but read from the device token on each load. The
  // other three ids are filled by the parser and not used further.
  if (!DeviceTokenParser::ParseDeviceToken(stored->deviceToken, deviceId, userId, tokenId,
                                           clientId)) {
    status = kUserPrincipalDaoBadDeviceToken;
    LogError(kPrincipalTag, "%s failed in parsing device token", kName);
    return nullptr;
  }
  auto entity = std::make_unique<UserPrincipalEntity>(
      userId, stored->identifierForTESKInteraction, stored->deviceToken);
  entity->creatorId = stored->creatorId;
  entity->creationTimestamp = stored->creationTimestamp;
  entity->modificationTimestamp = stored->modificationTimestamp;
  return entity;
}

// The creator id and device token should not be empty, because GetUserPrincipal rejects such an
// item as incomplete.
UserPrincipalDaoStatus UserPrincipalDao::SaveUserPrincipal(const std::string& creatorId,
                                                           const std::string& deviceToken,
                                                           const std::string& storedIdentifier) {
  UserPrincipalStoredEntity stored;
  stored.creatorId = creatorId;
  stored.deviceToken = deviceToken;
  stored.identifierForTESKInteraction = storedIdentifier;
  // A save is always a new principal: both time stamps are now.
  stored.creationTimestamp = NowMillis(0);
  // A separate reading of the clock, so the two time stamps need not be equal.
  stored.modificationTimestamp = NowMillis(0);
  std::string text;
  stored.ToJsonString(text);
  const SecureStorageStatus saved = storage_->SavePrincipalItem(text);
  if (saved == kSecureStorageSuccess) return kUserPrincipalDaoSuccess;
  LogError(kPrincipalTag, "%s failed in SaveUserProfile", "SaveUserPrincipal");
  return WriteStatus(saved);
}

UserPrincipalDaoStatus UserPrincipalDao::DeleteUserPrincipal() {
  const SecureStorageStatus removed = storage_->RemovePrincipalItem(true);
  if (removed == kSecureStorageSuccess) return kUserPrincipalDaoSuccess;
  LogError(kPrincipalTag, "%s failed in RemoveUserProfile", "DeleteUserPrincipal");
  return WriteStatus(removed);
}

UserProfileDao::UserProfileDao(std::unique_ptr<StorageManager> storage)
    : storage_(std::move(storage)) {}

UserProfileDao::~UserProfileDao() = default;

// The text is handed to the storage as it is, without checking that it is JSON.
int32_t UserProfileDao::SaveUserProfileInfo(const std::string& text) {
  if (storage_->SaveProfileInfoItem(text) == kSecureStorageSuccess) return 0;
  LogError(kProfileTag, "%s failed in SaveUserProfileInfo", "SaveUserProfileInfo");
  return kFailed;
}

int32_t UserProfileDao::GetUserProfileInfo(std::string& text) {
  if (storage_->GetProfileInfoItem(text) == kSecureStorageSuccess) return 0;
  LogError(kProfileTag, "%s failed in GetUserProfileInfo", "GetUserProfileInfo");
  // Every storage failure ends up here, so callers cannot tell a missing item from a denied one.
  return kFailed;
}

// Any status other than success counts as a failure, including one that says the item was not
// found.
int32_t UserProfileDao::RemoveUserProfileInfo() {
  if (storage_->RemoveProfileInfoItem() == kSecureStorageSuccess) return 0;
  LogError(kProfileTag, "%s failed in RemoveUserProfileInfo", "RemoveUserProfileInfo");
  return kFailed;
}

}  // namespace zelvo::kor::internal
