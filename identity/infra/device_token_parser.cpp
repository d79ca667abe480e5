/*
 * Splits a token at its dots, decodes the middle part and reads four claims from the JSON found
 * there. Every failure ends as false; a bad payload is also logged, a wrong number of parts is
 * not.
 */
#include "identity/infra/device_token_parser.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <vector>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/logger.h"
#include "identity/infra/text_encoding.h"
#include "identity/infra/text_utils.h"

namespace zelvo::kor::internal {

bool DeviceTokenParser::ParseDeviceToken(const std::string& token, std::string& deviceId,
                                         std::string& userId, std::string& tokenId,
                                         std::string& clientId) {
  return ParseDeviceTokenInternal(token, deviceId, userId, tokenId, clientId);
}

bool ParseDeviceTokenInternal(const std::string& token, std::string& deviceId,
                              std::string& userId, std::string& tokenId, std::string& clientId) {
  try {
    // An empty part after a last dot is not counted, so "h.p.s." still has three parts, while
    // "h.p.s.extra" has four and is refused.
    const std::vector<std::string> parts = SplitStringByRegex(token, "\\.");
    if (parts.size() != 3) return false;
    const std::string payload = Base64Decode(parts[1]);
    Json::Value claims;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(payload.data(), payload.data() + payload.size(), &claims, &errors)) {
      if (Logger* logger = KorLibFactory::GetLogger(DeviceTokenParser::kClassTag)) {
        logger->Error("", "Failed in parsing device token in %s", "ParseDeviceTokenInternal");
      }
      return false;
    }
    // A payload that is not an object has no members: asking it for one throws like a member
    // of the wrong kind does.
    tokenId = claims.get("id", "").asString();
    // Each claim is stored as soon as it is read, so the order of these lines decides what a
    // failure leaves changed. A missing claim becomes an empty text, 42 becomes "42", and an
    // object throws.
    userId = claims.get("user_id", "").asString();
    deviceId = claims.get("device_id", "").asString();
    clientId = claims.get("client_id", "").asString();
    return true;
  } catch (const std::exception&) {
    if (Logger* logger = KorLibFactory::GetLogger(DeviceTokenParser::kClassTag)) {
      logger->Error("", "Exception thrown in %s", "ParseDeviceTokenInternal");
    }
    return false;
  }
}

}  // namespace zelvo::kor::internal
