/*
 * Drives connectors against the services emulator and checks what ends up in the shared token
 * caches, what leaves them and which token requests are sent. Most expectations rest on three
 * tools of the fixture: a clock that moves only when a test sets it, one-time replacement answers
 * queued with Answer, and the emulator's record of received requests. The caches outlive a
 * connector, and the fixture's TearDown empties them so that tests do not see each other's tokens.
 * The last test needs no emulator and checks the cache key alone.
 */
#include "identity/core/tesk_token_cache.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "identity/core/tesk_test_fixture.h"
#include "tests/support/kor_device_token.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::MakeDeviceToken;

// Milliseconds at which the clock stands when a cache test begins; later times are written as
// offsets from it.
constexpr uint64_t kStart = 1'700'000'000'000;

// Builds a token answer in which an empty text leaves its member out altogether, while expires_in
// is written even when it is 0. That lets a test drop one member at a time.
std::string TokenAnswer(const std::string& access, const std::string& refresh, uint64_t expiresIn,
                        const std::string& error = "") {
  Json::Value answer(Json::objectValue);
  if (!access.empty()) answer["access_token"] = access;
  if (!refresh.empty()) answer["refresh_token"] = refresh;
  if (!error.empty()) answer["error"] = error;
  answer["expires_in"] = Json::UInt64(expiresIn);
  return Json::writeString(Json::StreamWriterBuilder(), answer);
}

class TeskTokenCacheTest : public TeskConnectorTest {
 protected:
  void SetUp() override {
    TeskConnectorTest::SetUp();
    clock_.SetMillis(kStart);
  }
  // Counted at the emulator, so requests of connectors without the fixture's recorder are
  // included.
  size_t TokenRequests() const { return Received(emulator::kTokenPath).size(); }
  std::string RefreshTokenOf(const std::string& answer) {
    return Parsed(answer)["refresh_token"].asString();
  }
};

// The entry is stored at kStart with a lifetime of 1000, so it expires at kStart + 1000. At kStart
// + 999 it is still handed out; at kStart + 1000 exactly it is not, so the expiry moment itself
// already counts as expired.
TEST_F(TeskTokenCacheTest, CachedAccessTokenLastsUntilItsExpiry) {
  auto connector = Connector();
  const std::string deviceToken = MakeDeviceToken();
  std::string accessToken = "untouched";
  // Nothing has been fetched yet, so there is no refresh token to look up an access token by.
  EXPECT_EQ(kTeskOtherFailure, connector->GetCachedAccessToken(deviceToken, accessToken));

  const std::string answer = TokenAnswer("a1", "r1", 1000);
  Answer(emulator::kTokenPath, 200, answer);
  std::string response;
  ASSERT_EQ(kTeskSuccess,
            connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, response));
  EXPECT_EQ(answer, response);

  clock_.SetMillis(kStart + 999);
  EXPECT_EQ(kTeskSuccess, connector->GetCachedAccessToken(deviceToken, accessToken));
  EXPECT_EQ("a1", accessToken);

  accessToken = "untouched";
  clock_.SetMillis(kStart + 1000);
  EXPECT_EQ(kTeskOtherFailure, connector->GetCachedAccessToken(deviceToken, accessToken));
  // A failed lookup leaves the caller's string as it was.
  EXPECT_EQ("untouched", accessToken);
  // The expired entry is gone, not merely out of date.
  clock_.SetMillis(kStart);
  // With the clock back before the expiry, an entry that was still stored would be handed out
  // again.
  EXPECT_EQ(kTeskOtherFailure, connector->GetCachedAccessToken(deviceToken, accessToken));
  // The single request is the fetch; the cache lookups sent none, not even after the expiry.
  EXPECT_EQ(1u, TokenRequests());
}

// Follows the choice of grant over several fetches for one device token: the device grant first,
// the refresh grant once a refresh token is known, and the device grant again within the same call
// when the refresh token is refused.
TEST_F(TeskTokenCacheTest, KnownRefreshTokenIsUsedAndARefusedOneFallsBackToTheDeviceToken) {
  auto connector = Connector();
  const std::string deviceToken = DeviceTokenOfTheAccount();
  std::string first;
  std::string second;
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, first));
  // The access token just fetched has not expired, yet this call still goes to the service; only
  // GetCachedAccessToken answers from the cache.
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, second));
  const auto received = Received(emulator::kTokenPath);
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ(RefreshTokenOf(first),
            emulator::Field(emulator::ParseForm(received[1].body), "refresh_token"));

  // The service refuses the refresh token: its entries go and the device token is sent at once.
  Answer(emulator::kTokenPath, 400, R"({"error":"invalid_grant"})");
  std::string third;
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, third));
  // The first two fetches sent one request each and the third sent two: the refused refresh grant
  // and the device grant after it.
  EXPECT_EQ((std::vector<std::string>{"device", "refresh_token", "refresh_token", "device"}),
            GrantsSent());
  std::string access;
  std::string json;
  uint64_t expiry = 1;
  // The access entry is stored under its refresh token, so asking for the refused token directly
  // shows whether the entry went with it.
  GetAccessTokenFromMap(RefreshTokenOf(second), access, expiry, json);
  EXPECT_EQ("", access);
  std::string cached;
  ASSERT_EQ(kTeskSuccess, connector->GetCachedAccessToken(deviceToken, cached));
  EXPECT_EQ(Parsed(third)["access_token"].asString(), cached);

  // A refused refresh token is forgotten even when the device grant then fails.
  Answer(emulator::kTokenPath, 400, R"({"error":"invalid_grant"})");
  // The last argument skips one request. Four have been received so far, so the answer above is
  // meant for the fifth, the refresh grant, and this one for the sixth, the device grant that
  // follows it.
  Answer(emulator::kTokenPath, 500, "", {}, 1);
  std::string failed;
  EXPECT_EQ(kTeskOtherFailure,
            connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, failed));
  // This seventh request must be a device grant. Had the refused refresh token been kept, a
  // refresh grant would come first.
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, failed));
  const std::vector<std::string> grants = GrantsSent();
  ASSERT_EQ(7u, grants.size());
  // Skips the four grants checked earlier and compares the remaining three.
  EXPECT_EQ((std::vector<std::string>{"refresh_token", "device", "device"}),
            std::vector<std::string>(grants.begin() + 4, grants.end()));
}

TEST_F(TeskTokenCacheTest, EmptyDeviceTokenWithNothingCachedAsksNothing) {
  std::string response = "untouched";
  // The missing input is reported before any request is made, and the response string is not
  // written.
  EXPECT_EQ(kTeskMissingInput, Connector()->FetchAccessTokenFromDeviceToken("", kDevice, response));
  EXPECT_EQ("untouched", response);
  EXPECT_EQ(0u, TokenRequests());
}

// Each answer lacks one thing that caching needs: a refresh token, freedom from error, a lifetime
// above 0 or an access token. The fetch still reports success, because the status is 200; only the
// caching is left out.
TEST_F(TeskTokenCacheTest, IncompleteOrFailedAnswersAreNotCached) {
  auto connector = Connector();
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"no refresh token", TokenAnswer("a", "", 60000)},
      {"an error", TokenAnswer("a", "r-error", 60000, "invalid_grant")},
      {"no lifetime", TokenAnswer("a", "r-zero", 0)},
      {"no access token", TokenAnswer("", "r-empty", 60000)},
  };
  int n = 0;
  for (const auto& [name, answer] : answers) {
    // The ids run from t1 to t4, so no case can find a refresh token kept for another one.
    const std::string deviceToken = MakeDeviceToken({.id = "t" + std::to_string(++n)});
    Answer(emulator::kTokenPath, 200, answer);
    std::string response;
    EXPECT_EQ(kTeskSuccess,
              connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, response))
        << name;
    // Never stored, rather than stored as expired already.
    std::string accessToken;
    uint64_t expiry = 0;
    std::string json;
    // This lookup does not judge the expiry, so an entry stored with a lifetime of 0 would still
    // show its JSON. In the case without a refresh token the missing member reads as an empty
    // text, and the lookup uses that as its key.
    GetAccessTokenFromMap(Parsed(answer)["refresh_token"].asString(), accessToken, expiry, json);
    EXPECT_EQ("", json) << name;
    EXPECT_EQ(kTeskOtherFailure, connector->GetCachedAccessToken(deviceToken, accessToken))
        << name;
  }
}

// The same refusal is given to three operations. The first hands out the raw body, the second a
// workflow, and the third a parsed record together with the workflow.
TEST_F(TeskTokenCacheTest, JumpAnswerGivesItsWorkflowFromEveryDeviceTokenOperation) {
  auto connector = Connector();
  const std::string body =
      R"({"error":"ride_ZelvoID_acct_terms","jump":"https://jump.invalid/terms",)"
      R"("redirect_uri":"https://back.invalid/done"})";
  const std::string deviceToken = MakeDeviceToken();
  std::string response;
  Answer(emulator::kTokenPath, 400, body);
  EXPECT_EQ(kTeskJumpUrlRequired,
            connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, response));
  EXPECT_EQ(body, response);

  std::string accessToken = "untouched";
  std::string workflow = "old";
  // A queued answer serves one request only, so each operation needs its own.
  Answer(emulator::kTokenPath, 400, body);
  EXPECT_EQ(kTeskJumpUrlRequired, connector->FetchAccessTokenWithJumpWorkflow(
                                      deviceToken, kDevice, accessToken, workflow));
  // The workflow is JSON too: the answer's jump becomes entryUrl and its redirect_uri becomes
  // interceptUrl. The old text is replaced.
  EXPECT_EQ("https://jump.invalid/terms", Parsed(workflow)["entryUrl"].asString());
  EXPECT_EQ("https://back.invalid/done", Parsed(workflow)["interceptUrl"].asString());
  // Unlike a failed cache lookup, this outcome clears the access token passed in.
  EXPECT_EQ("", accessToken);

  TESKTokenResponse record;
  workflow.clear();
  Answer(emulator::kTokenPath, 400, body);
  EXPECT_EQ(kTeskJumpUrlRequired,
            connector->FetchTokenResponseWithJumpWorkflow(deviceToken, kDevice, record, workflow));
  EXPECT_EQ("ride_ZelvoID_acct_terms", record.error);
  EXPECT_EQ("https://jump.invalid/terms", record.jumpUrl);
  EXPECT_EQ("https://back.invalid/done", record.redirectUri);
  EXPECT_EQ("https://jump.invalid/terms", Parsed(workflow)["entryUrl"].asString());
}

TEST_F(TeskTokenCacheTest, DeviceTokenOperationsHandOutTheTokenOfASuccess) {
  auto connector = Connector();
  const std::string deviceToken = DeviceTokenOfTheAccount();
  std::string accessToken;
  std::string workflow = "untouched";
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenWithJumpWorkflow(deviceToken, kDevice,
                                                                      accessToken, workflow));
  EXPECT_FALSE(accessToken.empty());
  // The workflow is written only when a jump is required, so a success leaves it alone.
  EXPECT_EQ("untouched", workflow);
  TESKTokenResponse record;
  ASSERT_EQ(kTeskSuccess,
            connector->FetchTokenResponseWithJumpWorkflow(deviceToken, kDevice, record, workflow));
  EXPECT_EQ(config().account.email, record.email);
  // The lifetime in the record is a duration in milliseconds, not a point in time.
  EXPECT_EQ(config().tokenLifetimeMs, record.expiresIn);
  std::string cached;
  ASSERT_EQ(kTeskSuccess, connector->GetCachedAccessToken(deviceToken, cached));
  // The second call renewed the tokens, and the cache must hold the access token of that latest
  // answer.
  EXPECT_EQ(record.accessToken, cached);
}

TEST_F(TeskTokenCacheTest, TooManyRequestsHandsOutTheRetryAfterText) {
  Answer(emulator::kTokenPath, 429, "", {{"Retry-After", "120"}});
  std::string response;
  EXPECT_EQ(kTeskTooManyRequests,
            Connector()->FetchAccessTokenFromDeviceToken(MakeDeviceToken(), kDevice, response));
  // The header's text 120 comes back as a JSON number, without quotes, in the tab-indented layout
  // that jsoncpp writes by default.
  EXPECT_EQ("{\n\t\"Retry-After\" : 120\n}", response);
}

TEST_F(TeskTokenCacheTest, ConnectorsShareTheCachesAndClearingEmptiesThem) {
  auto first = Connector();
  // Made by the factory rather than the fixture, but with the same empty arguments. Both
  // connectors must arrive at the same client id, secret and scope, since these are part of the
  // refresh token's key.
  const auto second = KorLibFactory::CreateTESKConnector("", "", "");
  const std::string deviceToken = DeviceTokenOfTheAccount();
  std::string response;
  ASSERT_EQ(kTeskSuccess, first->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, response));
  std::string accessToken;
  ASSERT_EQ(kTeskSuccess, second->GetCachedAccessToken(deviceToken, accessToken));
  EXPECT_EQ(Parsed(response)["access_token"].asString(), accessToken);
  EXPECT_EQ(1u, TokenRequests());

  second->ClearTokenCaches();
  // Cleared through one connector, the tokens are gone for the other as well.
  EXPECT_EQ(kTeskOtherFailure, first->GetCachedAccessToken(deviceToken, accessToken));
}

TEST_F(TeskTokenCacheTest, RevocationEmptiesTheCachesOnlyWhenItSucceeds) {
  auto connector = Connector();
  const std::string deviceToken = DeviceTokenOfTheAccount();
  std::string response;
  ASSERT_EQ(kTeskSuccess,
            connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, response));
  std::string accessToken;

  // Fails only the first revocation; the second one reaches the service itself.
  Answer(emulator::kInvalidateTokenPath, 500, "");
  EXPECT_EQ(kTeskOtherFailure, connector->RevokeDeviceToken(deviceToken));
  // After the failed revocation the device token may still be valid, so its cached tokens stay
  // usable.
  EXPECT_EQ(kTeskSuccess, connector->GetCachedAccessToken(deviceToken, accessToken));

  EXPECT_EQ(kTeskSuccess, connector->RevokeDeviceToken(deviceToken));
  EXPECT_EQ(kTeskOtherFailure, connector->GetCachedAccessToken(deviceToken, accessToken));
  // The service took the device token back with everything issued from it.
  EXPECT_EQ(kTeskAccessDenied,
            connector->FetchAccessTokenFromDeviceToken(deviceToken, kDevice, response));
}

// Takes the authorization code path through its stages: code, cached answer, refresh grant, and
// the code again after a refusal. The caller passes the refresh token in each time, so no device
// token is involved.
TEST_F(TeskTokenCacheTest, AuthorizationCodeAnswerIsCachedUnderItsRefreshToken) {
  auto connector = Connector();
  const std::string code = emulator_->identity().IssueCode(kInstallerClient, kDevice);
  std::string response;
  std::string refreshToken;
  uint64_t expiry = 0;
  ASSERT_EQ(kTeskSuccess,
            connector->FetchAccessTokenForAuthCode(code, "", response, refreshToken, expiry));
  EXPECT_EQ(RefreshTokenOf(response), refreshToken);
  // The value handed out is the lifetime, not kStart plus the lifetime.
  EXPECT_EQ(config().tokenLifetimeMs, expiry);

  // Unexpired: the cached answer, without a request.
  std::string again;
  std::string unchangedRefresh;
  uint64_t againExpiry = 0;
  // No code is needed here, because the refresh token alone finds the cached answer.
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenForAuthCode("", refreshToken, again,
                                                                 unchangedRefresh, againExpiry));
  EXPECT_EQ(response, again);
  EXPECT_EQ(1u, TokenRequests());

  // Expired: the refresh grant; refused: the code once more.
  clock_.SetMillis(kStart + config().tokenLifetimeMs + 1);
  std::string renewed;
  std::string newRefresh;
  ASSERT_EQ(kTeskSuccess, connector->FetchAccessTokenForAuthCode(code, refreshToken, renewed,
                                                                 newRefresh, expiry));
  // The service issued a new refresh token with the renewal, so the caller has to carry on with
  // that one.
  EXPECT_NE(refreshToken, newRefresh);
  // With L for the lifetime, the renewal took place at kStart + L + 1 and lasts until kStart + 2L
  // + 1, so kStart + 3L is past it.
  clock_.SetMillis(kStart + 3 * config().tokenLifetimeMs);
  Answer(emulator::kTokenPath, 400, R"({"error":"invalid_grant"})");
  // Only the refresh grant gets the queued refusal. The code sent after it was already redeemed by
  // the first call, and the service itself turns it down.
  EXPECT_EQ(kTeskInvalidGrant,
            connector->FetchAccessTokenForAuthCode(code, newRefresh, renewed, newRefresh, expiry));
  // Four grants for four calls: the cached one sent nothing and the last one sent two.
  EXPECT_EQ((std::vector<std::string>{"authorization_code", "refresh_token", "refresh_token",
                                      "authorization_code"}),
            GrantsSent());
  EXPECT_EQ(kTeskMissingInput,
            connector->FetchAccessTokenForAuthCode("", "", renewed, newRefresh, expiry));
}

TEST(TeskRefreshTokenKeyTest, KeyIsANumberThatNamesClientAndDeviceToken) {
  const TESKClientConfig config{"client", "secret-1", "scope", "https://x"};
  // Differs from config in the secret alone, so a different key below shows that the secret is
  // part of the hash.
  TESKClientConfig otherSecret = config;
  otherSecret.clientSecret = "secret-2";
  const std::string key = MakeRefreshTokenKey(config, "device-token");
  // Finding no character outside the ten digits means the key is purely decimal.
  EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789")) << key;
  EXPECT_EQ(key, MakeRefreshTokenKey(config, "device-token"));
  EXPECT_NE(key, MakeRefreshTokenKey(config, "other-token"));
  EXPECT_NE(key, MakeRefreshTokenKey(otherSecret, "device-token"));
}

}  // namespace
}  // namespace zelvo::kor::internal
