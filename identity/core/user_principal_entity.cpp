/*
 * Turns the stored principal into JSON text and reads it back from a parsed JSON value. The two
 * directions fail differently: writing catches its exceptions, logs them and returns false, while
 * reading throws and leaves the catching to its caller. Missing or null members read as empty or
 * 0, so whether a principal is complete is not judged here.
 */
#include "identity/core/user_principal_entity.h"

#include <json/json.h>

#include <exception>
#include <stdexcept>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {
namespace {

std::string Text(const Json::Value& object, const char* key) {
  const Json::Value& member = object[key];
  return member.isNull() ? std::string() : member.asString();
}

uint64_t Timestamp(const Json::Value& object, const char* key) {
  const Json::Value& member = object[key];
  if (member.isNull()) return 0;
  // A 1.5 or a true, which asUInt64 would convert to 1, is refused here along with -1 and "5".
  if (!member.isUInt64()) throw std::invalid_argument("not an unsigned 64-bit integer");
  return member.asUInt64();
}

}  // namespace

bool UserPrincipalStoredEntity::ToJsonString(std::string& text) const {
  text.clear();
  try {
    Json::Value value(Json::objectValue);
    value["creatorId"] = creatorId;
    value["deviceToken"] = deviceToken;
    // The cast picks one Json::Value constructor even where uint64_t and Json::UInt64 are
    // different types.
    value["creationTimestamp"] = Json::UInt64(creationTimestamp);
    value["modificationTimestamp"] = Json::UInt64(modificationTimestamp);
    value["identifierForTESKInteraction"] = identifierForTESKInteraction;
    text = Json::writeString(Json::StreamWriterBuilder(), value);
    return true;
  } catch (const std::exception&) {
    if (Logger* logger = KorLibFactory::GetLogger("UserPrincipalStoredEntity")) {
      logger->Error("", "Exception thrown in %s", "Serialize");
    }
    text.clear();
    return false;
  }
}

std::unique_ptr<UserPrincipalStoredEntity> UserPrincipalStoredEntity::FromJsonString(
    const Json::Value& value) {
  if (!value.isObject()) throw std::invalid_argument("not an object");
  auto entity = std::make_unique<UserPrincipalStoredEntity>();
  entity->creatorId = Text(value, "creatorId");
  entity->deviceToken = Text(value, "deviceToken");
  entity->identifierForTESKInteraction = Text(value, "identifierForTESKInteraction");
  entity->creationTimestamp = Timestamp(value, "creationTimestamp");
  entity->modificationTimestamp = Timestamp(value, "modificationTimestamp");
  return entity;
}

}  // namespace zelvo::kor::internal
