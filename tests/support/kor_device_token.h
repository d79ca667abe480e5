#ifndef TESTS_SUPPORT_KOR_DEVICE_TOKEN_H_
#define TESTS_SUPPORT_KOR_DEVICE_TOKEN_H_

// Device tokens shaped as the identity service issues them, for tests that need one the
// service never saw. Header only: its users link the identity library. Test code only.

#include <json/json.h>

#include <string>

#include "identity/infra/text_encoding.h"

namespace testing_support {

struct DeviceTokenClaims {
  std::string id = "token-id-1";
  std::string userId = "user-1@zelvo";
  std::string deviceId = "device-1";
  std::string clientId = "kor_refapp1";
};

// Three Base64 parts joined by ".": a header, the claims "id", "user_id", "device_id" and
// "client_id" as a JSON object, and a signature nobody checks.
inline std::string MakeDeviceToken(const DeviceTokenClaims& claims = {}) {
  Json::Value payload(Json::objectValue);
  payload["id"] = claims.id;
  payload["user_id"] = claims.userId;
  payload["device_id"] = claims.deviceId;
  payload["client_id"] = claims.clientId;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  using zelvo::kor::internal::Base64Encode;
  return Base64Encode(R"({"alg":"RS256","typ":"JWT"})") + "." +
         Base64Encode(Json::writeString(writer, payload)) + "." + Base64Encode("signature");
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_KOR_DEVICE_TOKEN_H_
