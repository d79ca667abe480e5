#ifndef IDENTITY_INFRA_DEVICE_TOKEN_PARSER_H_
#define IDENTITY_INFRA_DEVICE_TOKEN_PARSER_H_

#include <string>

namespace zelvo::kor::internal {

// Reads the claims of a device token (a JSON web token): its payload's "id", "user_id",
// "device_id" and "client_id". The signature is not examined: the identity service checks it.
// No state; any thread.
class DeviceTokenParser {
 public:
  static constexpr char kClassTag[] = "DeviceTokenParser";

  // False for a token that is not three "."-separated parts or whose payload is not a JSON
  // object of texts, numbers and booleans; fields read before a failure keep their new values.
  static bool ParseDeviceToken(const std::string& token, std::string& deviceId,
                               std::string& userId, std::string& tokenId, std::string& clientId);
};

bool ParseDeviceTokenInternal(const std::string& token, std::string& deviceId,
                              std::string& userId, std::string& tokenId, std::string& clientId);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_DEVICE_TOKEN_PARSER_H_
