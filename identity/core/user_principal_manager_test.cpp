/*
 * Exercises the principal manager end to end against a fake keychain, from the factory that builds
 * it down to the stored items. The fixture routes the library's keychain opener to the fake, pins
 * the environment to production and records the log. Tests then save through one manager and
 * usually read through another, so what is checked has passed through storage. Failures are
 * produced either by planting item contents directly or by scripting keychain results for the next
 * operations. The session store and the library's own identifier belong to the process and can
 * carry over between tests.
 */
#include "identity/core/user_principal_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/in_memory_storage.h"
#include "identity/infra/rc4.h"
#include "identity/infra/text_encoding.h"
#include "tests/support/fake_keychain.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::FakeKeychain;
namespace keychain = platform::keychain;

// A device token whose payload names the user, in the URL-safe alphabet without padding.
std::string DeviceToken(const std::string& payloadJson) {
  // The payload is encoded with the standard alphabet and then converted: padding is dropped, +
  // becomes - and / becomes _. Only the middle part varies between tests; the first and last parts
  // are fixed text.
  std::string payload = Base64Encode(payloadJson);
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  for (char& c : payload) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return "eyJhbGciOiJIUzI1NiJ9." + payload + ".signature";
}

// These are the names used under PROD, which the fixture sets; ItemNamesFollowTheEnvironment
// covers the others.
const FakeKeychain::ItemName kPrincipalItem{"Zelvo User Info", "User DT"};
const FakeKeychain::ItemName kProfileItem{"Zelvo Profile Info", "User Profile"};

class UserPrincipalManagerTest : public testing::Test {
 protected:
  // The opener captures this fixture, so TearDown has to replace it before fake_ is destroyed;
  // otherwise a later test could open a keychain that no longer exists.
  void SetUp() override {
    KorLibFactory::SetKeychainOpenerForTesting([this] { return fake_.Open(); });
  }
  void TearDown() override { KorLibFactory::SetKeychainOpenerForTesting({}); }

  // Builds a new manager for each fetch, so nothing held by the manager that saved can supply the
  // answer.
  PrincipalMgrOperationStatus Fetch(std::unique_ptr<UserPrincipalEntity>& principal) {
    PrincipalMgrOperationStatus status = kPrincipalMgrSuccess;
    principal = KorLibFactory::CreatePrincipalManager()->FetchPrincipal(status);
    return status;
  }

  // Members are built in this order and destroyed in reverse, so the host and the environment are
  // in place before the log target is installed and outlast it.
  const file_test::ScopedTestHost host_;
  const testing_support::ScopedEnvironment production_{"KOR_ENVIRONMENT", "PROD"};
  const std::shared_ptr<testing_support::KorRecordingLogTarget> log_ =
      testing_support::KorRecordingLogTarget::Install();
  FakeKeychain fake_;
  const std::string token_ = DeviceToken(R"({"user_id":"u-1","device_id":"d"})");
};

// One save has to show up in two places: the keychain item, read back by a second manager, and the
// session store of the process. The user id is not passed to the save; it comes back as the
// user_id in the token's payload.
TEST_F(UserPrincipalManagerTest, SavedPrincipalReadsBackAndFillsTheSessionStore) {
  ASSERT_EQ(kPrincipalMgrSuccess,
            KorLibFactory::CreatePrincipalManager()->SavePrincipal(token_, "my-identifier"));
  ASSERT_EQ(1u, fake_.items.count(kPrincipalItem));
  std::unique_ptr<UserPrincipalEntity> principal;
  ASSERT_EQ(kPrincipalMgrSuccess, Fetch(principal));
  ASSERT_TRUE(principal);
  EXPECT_EQ("my-identifier", principal->GetIdentifier());
  EXPECT_EQ("u-1", principal->GetUserId());
  EXPECT_EQ(token_, principal->GetDeviceToken());
  EXPECT_EQ("KOR_CREATOR_ID", principal->creatorId);
  EXPECT_NE(0u, principal->creationTimestamp);

  InMemoryStorage& session = KorLibFactory::GetInMemoryStorage();
  EXPECT_EQ(token_, session.GetDeviceToken());
  EXPECT_EQ("my-identifier", session.GetDeviceTokenIdentifier());
  // The bearer credential never reaches the log.
  for (const auto& record : log_->Records()) {
    EXPECT_EQ(std::string::npos, record.message.find(token_)) << record.message;
  }
}

TEST_F(UserPrincipalManagerTest, IdentifierIsStoredAsPlainRc4UnderTheDeviceIdentifier) {
  // RC4 itself: the classic "Key"/"Plaintext" vector.
  std::string cipher;
  ASSERT_EQ(0, RC4Encrypt("Plaintext", "Key", cipher));
  EXPECT_EQ("u/MW6NlArwrT", Base64Encode(cipher));

  ASSERT_EQ(kPrincipalMgrSuccess,
            KorLibFactory::CreatePrincipalManager()->SavePrincipal(token_, "my-identifier"));
  // The expected cipher is computed here independently of the manager, with the same key function.
  // RC4 as used here has no random part, so equal key and text give equal bytes and the stored
  // text can be compared exactly.
  const std::string key = GetEncryptionDeviceId();
  ASSERT_EQ(64u, key.size());
  ASSERT_EQ(0, RC4Encrypt("my-identifier", key, cipher));
  // The blanks around the colon are those of JsonCpp's default indented writer; changing the
  // writer's indentation setting would break this search though the data were the same.
  EXPECT_NE(std::string::npos,
            fake_.items[kPrincipalItem].find("\"identifierForTESKInteraction\" : \"" +
                                             Base64Encode(cipher) + "\""));
}

TEST_F(UserPrincipalManagerTest, StoredPrincipalsThatCannotBeRead) {
  // A valid token, so that a row using it fails only for the fault in its other members.
  const std::string token = "\"deviceToken\" : \"" + token_ + "\"";
  struct Case {
    std::string json;
    PrincipalMgrOperationStatus status;
  };
  // In order: text that is no JSON, a root that is no object, a zero time stamp, a missing
  // creator, a time stamp given as text, a negative one, a token with two parts instead of three,
  // and a token whose payload is no JSON. The last row is the one that succeeds.
  const Case cases[] = {
      {"not json", kPrincipalMgrUnreadable},
      {"[1]", kPrincipalMgrUnreadable},
      {R"({"creatorId":"c","creationTimestamp":0,"modificationTimestamp":1,)" + token + "}",
       kPrincipalMgrUnreadable},
      {R"({"creationTimestamp":1,"modificationTimestamp":1,)" + token + "}",
       kPrincipalMgrUnreadable},
      {R"({"creatorId":"c","creationTimestamp":"5","modificationTimestamp":1,)" + token + "}",
       kPrincipalMgrUnreadable},
      {R"({"creatorId":"c","creationTimestamp":-1,"modificationTimestamp":1,)" + token + "}",
       kPrincipalMgrUnreadable},
      {R"({"creatorId":"c","creationTimestamp":1,"modificationTimestamp":1,"deviceToken":"a.b"})",
       kPrincipalMgrUnreadable},
      {R"({"creatorId":"c","creationTimestamp":1,"modificationTimestamp":1,"deviceToken":")" +
           DeviceToken("not json") + "\"}",
       kPrincipalMgrUnreadable},
      // No stored identifier: the principal is read, its identifier empty.
      {R"({"creatorId":"c","creationTimestamp":1,"modificationTimestamp":1,)" + token +
           R"(,"identifierForTESKInteraction":""})",
       kPrincipalMgrSuccess},
  };
  for (const Case& test : cases) {
    fake_.items[kPrincipalItem] = test.json;
    std::unique_ptr<UserPrincipalEntity> principal;
    EXPECT_EQ(test.status, Fetch(principal)) << test.json;
    // The principal must be there exactly when the status is success, so callers may rely on
    // either.
    EXPECT_EQ(test.status == kPrincipalMgrSuccess, principal != nullptr) << test.json;
    if (principal) {
      EXPECT_EQ("", principal->GetIdentifier());
    }
    // An unreadable principal stays for the caller to decide on.
    EXPECT_EQ(1u, fake_.items.count(kPrincipalItem));
  }
}

TEST_F(UserPrincipalManagerTest, MissingAndDeniedItems) {
  std::unique_ptr<UserPrincipalEntity> principal;
  EXPECT_EQ(kPrincipalMgrNotFound, Fetch(principal));
  EXPECT_TRUE(log_->Contains("GetUserPrincipal failed in GetUserProfile"));

  // The content would not parse, but the denial has to be reported before it is looked at.
  fake_.items[kPrincipalItem] = "x";
  // Denied twice: the one retry after unlocking is denied too.
  fake_.Script(FakeKeychain::Op::kFind, keychain::kKeychainAuthFailed);
  fake_.Script(FakeKeychain::Op::kFind, keychain::kKeychainAuthFailed);
  EXPECT_EQ(kPrincipalMgrReadAccessDenied, Fetch(principal));

  fake_.items.clear();
  // One scripted denial is enough for a write, unlike the find above, and it is used up by that
  // call: the same save succeeds right after. The delete below follows the same pattern.
  fake_.Script(FakeKeychain::Op::kCreate, keychain::kKeychainAuthFailed);
  EXPECT_EQ(kPrincipalMgrWriteAccessDenied,
            KorLibFactory::CreatePrincipalManager()->SavePrincipal(token_, "id"));
  ASSERT_EQ(kPrincipalMgrSuccess,
            KorLibFactory::CreatePrincipalManager()->SavePrincipal(token_, "id"));
  fake_.Script(FakeKeychain::Op::kDelete, keychain::kKeychainAuthFailed);
  EXPECT_EQ(kPrincipalMgrWriteAccessDenied,
            KorLibFactory::CreatePrincipalManager()->RemovePrincipal());
  EXPECT_EQ(kPrincipalMgrSuccess, KorLibFactory::CreatePrincipalManager()->RemovePrincipal());
  EXPECT_TRUE(fake_.items.empty());
}

// The two items do not follow the environment alike: DEV shares the staging name for the principal
// but the production name for the profile.
TEST_F(UserPrincipalManagerTest, ItemNamesFollowTheEnvironment) {
  struct Case {
    const char* environment;
    const char* principal;
    const char* profile;
  };
  const Case cases[] = {
      {"PROD", "Zelvo User Info", "Zelvo Profile Info"},
      {"STG", "Zelvo User Info (STG)", "Zelvo Profile Info (STG)"},
      {"DEV", "Zelvo User Info (STG)", "Zelvo Profile Info"},
  };
  for (const Case& test : cases) {
    // Overrides the fixture's PROD for one turn of the loop, and is set before the manager is
    // created.
    const testing_support::ScopedEnvironment environment("KOR_ENVIRONMENT", test.environment);
    // Without this an item left by the previous turn could satisfy the counts, since rows share
    // names.
    fake_.items.clear();
    EXPECT_EQ(kPrincipalMgrSuccess, KorLibFactory::CreatePrincipalManager()->SavePrincipalAndProfile(
                                        token_, "profile", "identifier"));
    EXPECT_EQ(1u, fake_.items.count({test.principal, "User DT"})) << test.environment;
    EXPECT_EQ(1u, fake_.items.count({test.profile, "User Profile"})) << test.environment;
  }
}

TEST_F(UserPrincipalManagerTest, ProfileTravelsEncryptedWithTheIdentifier) {
  auto manager = KorLibFactory::CreatePrincipalManager();
  ASSERT_EQ(kPrincipalMgrSuccess, manager->SavePrincipalAndProfile(token_, "profile", "id-1"));
  EXPECT_EQ(std::string::npos, fake_.items[kProfileItem].find("profile"));
  std::string profile;
  EXPECT_EQ(kPrincipalMgrSuccess, manager->LoadEncryptedProfileInfo(profile));
  EXPECT_EQ("profile", profile);

  // Without the principal the profile cannot be read, and goes.
  ASSERT_EQ(kPrincipalMgrSuccess, manager->RemovePrincipal());
  // A value the load could not have produced, to show that a failed load leaves the output alone.
  profile = "kept";
  EXPECT_EQ(kPrincipalMgrProfileFailed, manager->LoadEncryptedProfileInfo(profile));
  EXPECT_EQ("kept", profile);
  EXPECT_EQ(0u, fake_.items.count(kProfileItem));
}

TEST_F(UserPrincipalManagerTest, EmptyIdentifierSavesThePrincipalButNotTheProfile) {
  // The failure status here comes from the profile step; the fetch below proves that the principal
  // was stored before it.
  EXPECT_EQ(kPrincipalMgrProfileFailed,
            KorLibFactory::CreatePrincipalManager()->SavePrincipalAndProfile(token_, "profile", ""));
  std::unique_ptr<UserPrincipalEntity> principal;
  ASSERT_EQ(kPrincipalMgrSuccess, Fetch(principal));
  // The principal takes the identifier this process uses with the service, which an earlier
  // save in the same process may have set.
  EXPECT_FALSE(principal->GetIdentifier().empty());
  EXPECT_EQ(KorLibFactory::GetIdentifierForTESKInteraction(true), principal->GetIdentifier());
  EXPECT_EQ(0u, fake_.items.count(kProfileItem));
}

TEST_F(UserPrincipalManagerTest, SaveStampsTheTimeOfTheSave) {
  // Planted with old time stamps to show that saving over an existing item does not carry its
  // creation time forward.
  fake_.items[kPrincipalItem] =
      R"({"creatorId":"c","creationTimestamp":7,"modificationTimestamp":7,"deviceToken":")" +
      token_ + "\"}";
  ASSERT_EQ(kPrincipalMgrSuccess,
            KorLibFactory::CreatePrincipalManager()->SavePrincipal(token_, "id"));
  std::unique_ptr<UserPrincipalEntity> principal;
  ASSERT_EQ(kPrincipalMgrSuccess, Fetch(principal));
  // The bound has thirteen digits, so it fails both the planted 7 and a present-day clock counted
  // in seconds, which has ten.
  EXPECT_GT(principal->creationTimestamp, 1600000000000u);
  // Equality is allowed because both stamps may fall in the same millisecond.
  EXPECT_GE(principal->modificationTimestamp, principal->creationTimestamp);
}

}  // namespace
}  // namespace zelvo::kor::internal
