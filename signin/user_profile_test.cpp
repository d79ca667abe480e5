/*
 * Checks signin::UserProfile through its public methods, with the fixture's fake wrapper giving
 * the sign-in answers and the emulator the HTTP ones. A test hands a profile text to
 * parseUserProfile() directly, or sets it on the wrapper and lets a fetch collect it, then
 * compares the getters. Calls that must or must not happen are read from the wrapper's journal,
 * the recorded log and the emulator's requests.
 */
#include "signin/user_profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "signin/user_profile_test_fixture.h"

namespace signin_test {
namespace {

// Readings that need no organisations request: the reply already names them.
constexpr char kKnownOrganisations[] = R"("nevAppendedOrgIds":["o1"])";

// The cut is at the last "@": "a@b@c" gives "a@b", "@x" gives an empty guid, and an id without "@"
// is its own guid.
TEST_F(UserProfileTest, TheUserGuidIsTheUserIdBeforeItsLastAt) {
  const std::pair<const char*, const char*> cases[] = {
      {"a@b@c", "a@b"}, {"@x", ""}, {"abc", "abc"}, {"", ""}};
  // One profile object reads all the cases in turn, so the last one, coming after "abc", passes
  // only if an empty id replaces the one before.
  for (const auto& [userId, guid] : cases) {
    profile_->parseUserProfile(std::string(R"({"userId":")") + userId + R"(",)" +
                               kKnownOrganisations + "}");
    EXPECT_EQ(userId, profile_->userId());
    EXPECT_EQ(guid, profile_->userGuid()) << userId;
  }
}

// Also shows that a number is taken as its text: account_type 7 reads back as "7".
TEST_F(UserProfileTest, AReadingTakesTheProfileMembersWithoutRegardToCase) {
  profile_->parseUserProfile(
      R"({"USERID":"u@r","Email":"e@x.test","countrycode":"FR","account_type":7,)"
      R"("access_token":"at","serviceAccounts":[{"serviceLevel":"L"}],)" +
      std::string(kKnownOrganisations) + "}");
  EXPECT_EQ("u@r", profile_->userId());
  EXPECT_EQ("e@x.test", profile_->email());
  EXPECT_EQ("FR", profile_->countryCode());
  EXPECT_EQ("7", profile_->accountType());
  EXPECT_EQ("at", profile_->accessToken());
  // With the organisations named already, the service fields and the ids stay as they were.
  EXPECT_EQ("", profile_->serviceLevel());
  EXPECT_EQ("", profile_->orgIds());
  EXPECT_TRUE(RequestsTo(emulator::kOrganizationsPath).empty());
}

TEST_F(UserProfileTest, ATextThatIsNoProfileChangesOnlyTheKeptText) {
  profile_->parseUserProfile(R"({"userId":"u@r","email":"e@x.test",)" +
                             std::string(kKnownOrganisations) + "}");
  // Covers text that is not JSON, JSON whose root is an array or a string, and an object cut off
  // in the middle. Each becomes the kept text while the user id and email of the first reading
  // stay.
  for (const char* text : {"not json", R"(["userId"])", R"("text")", "{\"userId\":"}) {
    profile_->parseUserProfile(text);
    EXPECT_EQ(text, profile_->profileJson());
    EXPECT_EQ("u@r", profile_->userId()) << text;
    EXPECT_EQ("e@x.test", profile_->email()) << text;
  }
  // An empty text is ignored altogether, so the kept text is still the last one of the loop.
  profile_->parseUserProfile("");
  EXPECT_EQ("{\"userId\":", profile_->profileJson());
}

TEST_F(UserProfileTest, AProfileMemberOfTheWrongKindReadsAsEmpty) {
  // This profile leads to an organisations request, so the route needs an answer before the
  // reading starts.
  Answer(emulator::kOrganizationsPath, 200, "[]");
  profile_->parseUserProfile(
      R"({"userId":{"a":1},"email":["e"],"serviceAccounts":{"serviceLevel":"L"},)"
      R"("nevAppendedOrgIds":""})");
  EXPECT_EQ("", profile_->userId());
  EXPECT_EQ("", profile_->email());
  EXPECT_EQ("", profile_->serviceLevel());
  // A string where the list of ids belongs does not count as naming the organisations, hence the
  // one request.
  EXPECT_EQ(1u, RequestsTo(emulator::kOrganizationsPath).size());
}

// Apart from case the whole value has to match: "type12" is too long and " type1" fails on its
// leading space.
TEST_F(UserProfileTest, Type1AccountsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"type1", true},   {"TYPE1", true},   {"Type1", true}, {"type", false},
      {"type12", false}, {" type1", false}, {"", false}};
  for (const auto& [type, expected] : cases) {
    profile_->parseUserProfile(std::string(R"({"account_type":")") + type + R"(",)" +
                               kKnownOrganisations + "}");
    EXPECT_EQ(expected, profile_->isType1Account()) << type;
  }
}

// The user guid is asked for first, and without one the fetch ends before the wrapper is asked for
// a profile.
TEST_F(UserProfileTest, FetchingTheProfileNeedsASignedInUser) {
  EXPECT_FALSE(profile_->fetchUserProfile());
  EXPECT_TRUE(Logged("Failed to get UserGuid"));
  EXPECT_FALSE(wrapperCalls_.contains("getTESKProfile()"));

  // A known user counts as signed in even when the profile cannot be had.
  wrapper_->userGuid = "guid";
  EXPECT_TRUE(profile_->fetchUserProfile());
  EXPECT_EQ("guid", profile_->userGuid());
  EXPECT_TRUE(Logged("Failed to getTESKUserProfile"));

  wrapper_->profile =
      R"({"userId":"other@realm","email":"e@x.test",)" + std::string(kKnownOrganisations) + "}";
  // The guid now follows from the profile's own user id: "other@realm" gives "other", although the
  // wrapper still answers "guid".
  EXPECT_TRUE(profile_->fetchUserProfile());
  EXPECT_EQ("other", profile_->userGuid());
  EXPECT_EQ("e@x.test", profile_->email());
}

// Walks through the failures in the order the method meets them: no token, a refused store, no
// profile. Each check repeats the whole call after one more obstacle is removed.
TEST_F(UserProfileTest, StoringTheDeviceTokenTakesTheProfile) {
  using Result = signin::UserProfile::UserProfileResult;
  const auto check = [this](int status, const std::string& message) {
    const Result result = profile_->storeDeviceTokenAndGetUserProfile();
    EXPECT_EQ(status, result.status) << message;
    EXPECT_EQ(message, result.error);
  };
  check(-1, "DeviceToken Empty");
  // A store with the empty token would be journalled in just this form.
  EXPECT_FALSE(wrapperCalls_.contains("storeDeviceToken()"));

  profile_->setDeviceToken("dt");
  wrapper_->storeSucceeds = false;
  check(-1, "StoreDeviceToken Failed");
  wrapper_->storeSucceeds = true;
  check(-1, "getTESKUserProfile Failed");
  wrapper_->profile = R"({"email":"e@x.test",)" + std::string(kKnownOrganisations) + "}";
  check(0, "");
  EXPECT_EQ("e@x.test", profile_->email());
  // One store for each check made since the token was set, the two failing ones included.
  EXPECT_EQ(3u, wrapperCalls_.count("storeDeviceToken(dt)"));
}

TEST_F(UserProfileTest, ProxyCredentialsPassBetweenTheContextAndTheWrapper) {
  EXPECT_FALSE(profile_->getProxyCredentials());
  wrapper_->proxyUserName = "user";
  wrapper_->proxyPassword = "pass word";
  EXPECT_TRUE(profile_->getProxyCredentials());
  EXPECT_EQ("user", context_->getProxyUsername());
  EXPECT_EQ("pass word", context_->getProxyPassword());

  // This flag is the 1 that ends the expected journal entry. The name and password in it are those
  // the context took from the wrapper above.
  context_->rememberProxyCredentials = true;
  wrapper_->setProxySucceeds = false;
  profile_->setProxyCredentials();
  EXPECT_TRUE(wrapperCalls_.contains("setProxyCredentials(user|pass word|1)"));
  EXPECT_TRUE(Logged("Failed to set ProxyCredentials"));
}

TEST_F(UserProfileTest, TheSignInAddressGetsTheInstallersParameters) {
  EXPECT_EQ("", profile_->getLUMOUrl());
  EXPECT_TRUE(Logged("Failed to getLUMOUrl"));

  wrapper_->lumoUrl = "https://ims.test/authorize?client_id=c";
  // The space and the ampersand test the encoding: "ctx &1" has to arrive as ctx%20%261, or the
  // ampersand would begin a new parameter.
  context_->configXml.setValue("contextID", "ctx &1");
  EXPECT_EQ(
      "https://ims.test/authorize?client_id=c"
      "&state=%7B%22ac%22%3A%22OVInstaller%22%2C%22av%22%3A%222.3.0.17%22%7D"
      "&force_marketing_permission=true&ctx_id=ctx%20%261",
      profile_->getLUMOUrl());
}

// Two profiles with values of different lengths alternate on one thread while this one reads. A
// torn or mixed value would equal none of the allowed texts; empty is allowed because the first
// read may come before the first reading.
TEST_F(UserProfileTest, ReadersSeeWholeValuesWhileReadingsReplaceThem) {
  const std::string first =
      R"({"userId":"first@r","email":"first@x.test",)" + std::string(kKnownOrganisations) + "}";
  const std::string second = R"({"userId":"second-user@r","email":"second@x.test",)" +
                             std::string(kKnownOrganisations) + "}";
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) profile_->parseUserProfile(i % 2 == 0 ? first : second);
    done = true;
  });
  // Email and guid come from separate calls and may belong to different readings, so each is
  // checked only on its own.
  while (!done) {
    const std::string email = profile_->email();
    EXPECT_TRUE(email.empty() || email == "first@x.test" || email == "second@x.test") << email;
    const std::string guid = profile_->userGuid();
    EXPECT_TRUE(guid.empty() || guid == "first" || guid == "second-user") << guid;
  }
  // The thread borrows this function's locals by reference, and destroying a std::thread that was
  // not joined ends the program.
  writer.join();
}

}  // namespace
}  // namespace signin_test
