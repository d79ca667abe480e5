/*
 * Checks that the in-memory storage starts empty and that clearing the device token spares the
 * user ids, then checks the format and stability of the session id. Both singletons live as long
 * as the test process, so values set on them outlast a test.
 */
#include "identity/infra/in_memory_storage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "identity/infra/session_id_holder.h"

namespace zelvo::kor::internal {
namespace {

TEST(InMemoryStorageTest, EmptyUntilSet) {
  // A local object rather than the singleton, so values left there by another test cannot matter.
  const InMemoryStorage storage;
  EXPECT_EQ("", storage.GetDeviceToken());
  EXPECT_EQ("", storage.GetDeviceTokenIdentifier());
  EXPECT_EQ("", storage.GetCachedUserGuid());
  EXPECT_EQ("", storage.GetTokenUserGuid());
}

TEST(InMemoryStorageTest, ClearDeviceTokenKeepsTheUserIds) {
  InMemoryStorage& storage = InMemoryStorage::GetInstance();
  EXPECT_EQ(&storage, &InMemoryStorage::GetInstance());
  storage.SetDeviceToken("device-token");
  storage.SetDeviceTokenIdentifier("identifier");
  storage.SetCachedUserGuid("cached-user");
  storage.SetTokenUserGuid("token-user");
  EXPECT_EQ("device-token", storage.GetDeviceToken());
  EXPECT_EQ("identifier", storage.GetDeviceTokenIdentifier());

  storage.ClearDeviceToken();
  EXPECT_EQ("", storage.GetDeviceToken());
  EXPECT_EQ("", storage.GetDeviceTokenIdentifier());
  EXPECT_EQ("cached-user", storage.GetCachedUserGuid());
  EXPECT_EQ("token-user", storage.GetTokenUserGuid());
}

TEST(SessionIdHolderTest, RandomPartDotMillisecondsAndStable) {
  const std::string id = SessionIdHolder::GetInstance().CurrentSessionId();
  // A 36-character lower-case UUID, a dot and 13 digits of milliseconds.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.[0-9]{13}")))
      << id;
  EXPECT_EQ(id, SessionIdHolder::GetInstance().CurrentSessionId());
  // Another holder (another process) differs in its random part.
  EXPECT_NE(id.substr(0, 36), SessionIdHolder().CurrentSessionId().substr(0, 36));
}

}  // namespace
}  // namespace zelvo::kor::internal
