#ifndef IDENTITY_CORE_USER_PRINCIPAL_ENTITY_H_
#define IDENTITY_CORE_USER_PRINCIPAL_ENTITY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Json {
class Value;
}

namespace zelvo::kor::internal {

// Who wrote a principal and when (milliseconds since the Unix epoch).
class PrincipalEntity {
 public:
  virtual ~PrincipalEntity() = default;

  std::string creatorId;
  uint64_t creationTimestamp = 0;
  uint64_t modificationTimestamp = 0;
};

// The signed-in user's principal as handed to callers. The device token is a bearer credential:
// it is kept here and in the keychain, and never logged.
class UserPrincipalEntity : public PrincipalEntity {
 public:
  UserPrincipalEntity(std::string userId, std::string encryptedIdentifier, std::string deviceToken)
      : userId_(std::move(userId)),
        encryptedIdentifier_(std::move(encryptedIdentifier)),
        deviceToken_(std::move(deviceToken)) {}

  const std::string& GetUserId() const { return userId_; }
  const std::string& GetEncryptedIdentifier() const { return encryptedIdentifier_; }
  // Empty until the principal manager has decrypted it.
  const std::string& GetIdentifier() const { return identifier_; }
  const std::string& GetDeviceToken() const { return deviceToken_; }
  void SetIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

 private:
  std::string userId_;
  std::string encryptedIdentifier_;
  std::string identifier_;
  std::string deviceToken_;
};

// The principal as stored: a JSON object of the five members below.
class UserPrincipalStoredEntity : public PrincipalEntity {
 public:
  std::string deviceToken;
  std::string identifierForTESKInteraction;  // Base64 of the encrypted identifier

  // False, and `text` empty, when the object could not be written.
  bool ToJsonString(std::string& text) const;
  // Missing members are empty or 0. Throws when a member has a kind it cannot be read as (a
  // time stamp that is a text, an array, an object or below zero).
  static std::unique_ptr<UserPrincipalStoredEntity> FromJsonString(const Json::Value& value);
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_USER_PRINCIPAL_ENTITY_H_
