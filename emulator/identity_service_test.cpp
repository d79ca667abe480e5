// The identity service by HTTP alone: the sign-in road, the grants and the other calls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/services_test_fixture.h"
#include "identity/infra/device_token_parser.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using IdentityServiceTest = ServicesTest;

// The road over plain HTTP, and over HTTPS with the test CA that `zov-services --https` makes.
class SignInRoadTest : public ServicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The base set-up runs before the parameter is looked at; the true case then adds
  // StartOverHttps, so a single test body covers both schemes.
  void SetUp() override {
    ServicesTest::SetUp();
    if (GetParam()) StartOverHttps();
  }
};

// Bool() yields false and true, and the lambda turns them into the name endings "Http" and
// "Https". GoogleTest accepts only letters, digits and underscores there, and the endings must
// differ.
INSTANTIATE_TEST_SUITE_P(Schemes, SignInRoadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

// Follows one chain in which each step needs the answer before it: device token, device grant,
// first refresh token, second refresh token. The ASSERTs stop the chain where a later step would
// have nothing to work on.
TEST_P(SignInRoadTest, FromTheFormToARotatedRefreshToken) {
  // Proves that the parameter took effect; otherwise the Https case could pass over plain HTTP
  // unnoticed.
  ASSERT_TRUE(emulator_->BaseUrl().starts_with(GetParam() ? "https://" : "http://"));
  // This session is only checked for being there. SignIn below is not given it.
  const std::string session = OpenSignIn();
  ASSERT_FALSE(session.empty());
  const std::string deviceToken = SignIn();

  // The token is read by the identity library's own parser, and survives a query unescaped.
  std::string deviceId, userId, tokenId, clientId;
  // The four strings are filled by the parser, so the comparisons after it mean something only
  // when it succeeds.
  ASSERT_TRUE(zelvo::kor::internal::DeviceTokenParser::ParseDeviceToken(deviceToken, deviceId,
                                                                        userId, tokenId, clientId));
  EXPECT_EQ(deviceId, kDevice);
  EXPECT_EQ(userId, config().account.userId);
  EXPECT_EQ(clientId, kInstallerClient);
  EXPECT_FALSE(tokenId.empty());
  // In a query "&" would end the value, "#" would start the fragment, "%" would start an escape,
  // and a space or "+" would not come back as itself.
  EXPECT_EQ(deviceToken.find_first_of("&#% +"), std::string::npos) << deviceToken;

  // The same token is traded for the account's tokens, which shows that the emulator accepts what
  // the parser could read.
  const CurlReply granted = DeviceGrant(deviceToken);
  ASSERT_EQ(granted.status, 200) << granted.body;
  const Json::Value tokens = JsonBody(granted);
  // OAuth counts "expires_in" in seconds, so a client could expect 3600 for an hour. Here the
  // configured milliseconds must arrive undivided, as 3600000.
  EXPECT_EQ(tokens["expires_in"].asUInt64(), config().tokenLifetimeMs);
  EXPECT_EQ(tokens["email"].asString(), config().account.email);
  EXPECT_EQ(tokens["userId"].asString(), config().account.userId);
  const std::string firstRefresh = tokens["refresh_token"].asString();

  // From here on rotation is tested: the answer must bring a new refresh token and a new access
  // token, not repeat the first pair.
  const CurlReply refreshed = RefreshGrant(firstRefresh);
  ASSERT_EQ(refreshed.status, 200) << refreshed.body;
  const std::string secondRefresh = JsonBody(refreshed)["refresh_token"].asString();
  EXPECT_NE(secondRefresh, firstRefresh);
  EXPECT_NE(JsonBody(refreshed)["access_token"].asString(), tokens["access_token"].asString());

  // The first refresh token was marked used by the grant above, so sending it again must fail
  // although it was once genuine.
  const CurlReply reused = RefreshGrant(firstRefresh);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(JsonBody(reused)["error"].asString(), "invalid_grant");
  // The refused reuse must not harm the successor: only the used token is dead, not the whole
  // chain.
  EXPECT_EQ(RefreshGrant(secondRefresh).status, 200);
}

// Each row below departs from a good device grant in one field, so the error name can be traced to
// that field alone.
TEST_F(IdentityServiceTest, TokenEndpointRefusesWithTheErrorNames) {
  const std::string deviceToken = SignIn();
  // Only the four varying fields are parameters; client id and scope stay the same in all rows. No
  // "code" field is ever sent.
  const auto form = [&](std::string grant, std::string secret, std::string deviceId,
                        std::string token) {
    return std::vector<std::pair<std::string, std::string>>{
        {"grant_type", grant}, {"device_id", deviceId},  {"device_token", token},
        {"client_id", kInstallerClient}, {"client_secret", secret}, {"scope", "openid"}};
  };
  // The last row asks for the code grant without any code and expects "invalid_grant", the same
  // name as for an unknown code, while the empty device id of the fifth row gives
  // "invalid_request".
  const struct {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string error;
  } cases[] = {
      {form("device", Secret(), "another-device", deviceToken), "access_denied"},
      {form("device", Secret(), kDevice, deviceToken + "x"), "access_denied"},
      {form("device", Secret() + "x", kDevice, deviceToken), "invalid_client"},
      {form("device", "", kDevice, deviceToken), "invalid_client"},
      {form("device", Secret(), "", deviceToken), "invalid_request"},
      {form("password", Secret(), kDevice, deviceToken), "unsupported_grant_type"},
      {form("authorization_code", Secret(), kDevice, deviceToken), "invalid_grant"},
  };
  // The loop uses EXPECT so that one failing row does not hide the others; the expected error is
  // printed to tell which row it was.
  for (const auto& c : cases) {
    const CurlReply reply = PostForm(emulator::kTokenPath, c.fields);
    EXPECT_EQ(reply.status, 400) << c.error;
    EXPECT_EQ(JsonBody(reply)["error"].asString(), c.error);
  }
  // None of the seven refusals may use up or revoke the device token, so the correct grant still
  // works at the end.
  EXPECT_EQ(DeviceGrant(deviceToken).status, 200);
}

TEST_F(IdentityServiceTest, WrongPasswordShowsTheFormAgainWithTheAddressEscaped) {
  const std::string session = OpenSignIn();
  // The e-mail begins with a quote and ">" that would close an attribute and its tag if the form
  // repeated it unescaped, and the script element would then become part of the page.
  const CurlReply wrong =
      PostForm(emulator::kAuthorizePath,
               {{"session", session}, {"email", "\"><script>x()</script>"}, {"password", "no"}});

  // A wrong password is not an HTTP error here: the form comes back with 200, and the missing
  // Location shows that no redirect, and so no token, was given.
  EXPECT_EQ(wrong.status, 200);
  EXPECT_EQ(ReplyHeader(wrong, "Location"), "");
  // Both checks are needed: this one shows that the address is repeated in escaped form, the next
  // that it does not also appear raw elsewhere in the page.
  EXPECT_THAT(wrong.body, HasSubstr("&quot;&gt;&lt;script&gt;x()&lt;/script&gt;"));
  EXPECT_THAT(wrong.body, Not(HasSubstr("<script>")));
  // The session goes on: the right password still signs in.
  EXPECT_EQ(SubmitSignIn(session, config().account.password).status, 302);
}

TEST_F(IdentityServiceTest, TokensGoOnlyToTheInterceptAddress) {
  // One value serves two checks: the foreign host must be refused as a redirect, and the markup
  // after it must not reach the error page raw.
  const std::string evil = "https://evil.example/\"><b>x</b>";
  const std::string client = std::string("?client_id=") + kInstallerClient;
  // The second target appends ".evil.example" to the intercept address, so it starts with the
  // accepted text but names something else. A comparison by prefix would let it through; only a
  // comparison of the whole address refuses it.
  const std::vector<std::string> targets = {
      std::string(emulator::kAuthorizePath) + client + "&response_type=device&device_id=d" +
          "&redirect_uri=" + emulator::PercentEncode(evil),
      std::string(emulator::kAuthorizePath) + client + "&response_type=device&device_id=d" +
          "&redirect_uri=" + emulator::PercentEncode(Intercept() + ".evil.example"),
      std::string(emulator::kLogoutPath) + client + "&redirect_uri=" + emulator::PercentEncode(evil),
      std::string(emulator::kDelegationUrlsPath) + client +
          "&redirect_uri=" + emulator::PercentEncode(evil),
  };
  for (const std::string& target : targets) {
    const CurlReply reply = Get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(ReplyHeader(reply, "Location"), "") << target;
    EXPECT_THAT(reply.body, Not(HasSubstr("<b>"))) << target;
  }
  // The counterpart to the refusals: the intercept address with a trailing slash is accepted, and
  // Location repeats it as sent, slash included.
  const CurlReply logout = Get(std::string(emulator::kLogoutPath) + client + "&redirect_uri=" +
                               emulator::PercentEncode(Intercept() + "/"));
  EXPECT_EQ(logout.status, 302);
  EXPECT_EQ(ReplyHeader(logout, "Location"), Intercept() + "/");
}

TEST_F(IdentityServiceTest, SecretsPasswordsAndTokensDifferFromRunToRun) {
  // Two configurations made in one process stand for two runs.
  const emulator::ServicesConfiguration first = emulator::DefaultServicesConfiguration();
  const emulator::ServicesConfiguration second = emulator::DefaultServicesConfiguration();
  EXPECT_NE(first.account.password, second.account.password);
  // The loop indexes both lists with one counter, so unequal sizes must stop the test first.
  ASSERT_EQ(first.clients.size(), second.clients.size());
  for (size_t i = 0; i < first.clients.size(); ++i) {
    // Client ids are the fixed part that callers know in advance; only the secrets change.
    EXPECT_EQ(first.clients[i].id, second.clients[i].id);
    EXPECT_NE(first.clients[i].secret, second.clients[i].secret);
    EXPECT_GE(first.clients[i].secret.size(), 24u);
  }
  // Two sign-ins to the same running services also differ, because every token carries a random id
  // among its claims.
  EXPECT_NE(SignIn(), SignIn());
}

TEST_F(IdentityServiceTest, CodeSignInIsExchangedOnceForADeviceToken) {
  const std::string web = "OrvaneInstallerWeb_v1_0";
  // The request names no redirect_uri, and the code is still expected at the intercept address.
  const CurlReply page = Get(std::string(emulator::kAuthorizePath) + "?client_id=" + web +
                             "&response_type=code&device_id=" + kDevice);
  const CurlReply done = SubmitSignIn(SessionOf(page), config().account.password);
  const std::string prefix = Intercept() + "/?code=";
  const std::string location = ReplyHeader(done, "Location");
  // This must be an ASSERT: substr throws when the prefix is longer than the string, as with an
  // empty Location.
  ASSERT_TRUE(location.starts_with(prefix)) << location;
  const std::string code = location.substr(prefix.size());

  // The exchange is a lambda because the identical request is sent twice; only the first may
  // succeed.
  const auto exchange = [&](const std::string& deviceId) {
    return PostForm(emulator::kTokenPath, {{"grant_type", "bearer_authorization_code_device"},
                                           {"device_id", deviceId},
                                           {"code", code},
                                           {"client_id", web},
                                           {"client_secret", Secret(web)}});
  };
  const CurlReply exchanged = exchange(kDevice);
  ASSERT_EQ(exchanged.status, 200) << exchanged.body;
  const std::string deviceToken = JsonBody(exchanged)["device_token"].asString();
  // A device token gained through a code must be good for the device grant as well.
  EXPECT_EQ(DeviceGrant(deviceToken).status, 200);
  // Redeeming a code erases it, so the repeat looks like a code that never existed.
  const CurlReply again = exchange(kDevice);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(JsonBody(again)["error"].asString(), "invalid_grant");
}

TEST_F(IdentityServiceTest, ProfileOrganizationsAndInvalidation) {
  const std::string deviceToken = SignIn();
  const Json::Value tokens = JsonBody(DeviceGrant(deviceToken));
  const std::string access = tokens["access_token"].asString();

  const CurlReply profile = PostForm(emulator::kProfilePath, {{"bearer_token", access}});
  EXPECT_EQ(profile.status, 200);
  EXPECT_EQ(JsonBody(profile)["email"].asString(), config().account.email);
  // One extra character is enough: access tokens are looked up whole, so the altered one is simply
  // not found.
  EXPECT_EQ(PostForm(emulator::kProfilePath, {{"bearer_token", access + "x"}}).status, 401);

  const CurlReply organizations =
      Get(std::string(emulator::kOrganizationsPath) + "?client_id=" + kInstallerClient +
          "&bearer_token=" + emulator::PercentEncode(access));
  ASSERT_EQ(organizations.status, 200) << organizations.body;
  // The expected side uses at(0), which throws on an empty configured list instead of reading past
  // it.
  EXPECT_EQ(JsonBody(organizations)[0]["orgRef"]["ident"].asString(),
            config().account.organizationIds.at(0));

  // All three kinds of token are tried after this call: the device token, the refresh token and
  // the access token.
  const CurlReply invalidated =
      PostForm(emulator::kInvalidateTokenPath, {{"token_type", "device_token"},
                                                {"token", deviceToken},
                                                {"client_id", kInstallerClient},
                                                {"cascading", "all"}});
  EXPECT_EQ(invalidated.status, 200);
  // Everything issued from the device token goes with it.
  EXPECT_EQ(JsonBody(DeviceGrant(deviceToken))["error"].asString(), "access_denied");
  EXPECT_EQ(JsonBody(RefreshGrant(tokens["refresh_token"].asString()))["error"].asString(),
            "invalid_grant");
  // The same access token was answered with 200 above, so the 401 comes from the invalidation.
  EXPECT_EQ(PostForm(emulator::kProfilePath, {{"bearer_token", access}}).status, 401);
}

TEST_F(IdentityServiceTest, JumpTokenTakesOnceAndTwiceEncodedAddressesAndLeadsThereOnce) {
  const std::string access = AccessToken();
  // The target has its own "?" and "&", so an address decoded too early or split at the wrong "&"
  // would lose "y=2" and fail the Location check.
  const std::string target = "https://home.zelvo.invalid/apps?x=1&y=2";
  // The second round encodes the address once more before it goes into the form; both rounds must
  // end at the same plain target.
  for (const std::string& sent : {target, emulator::PercentEncode(target)}) {
    const CurlReply reply = PostForm(emulator::kJumpTokenPath, {{"bearer_token", access},
                                                                {"target_client_id", "OVHomeWeb1"},
                                                                {"target_redirect_uri", sent},
                                                                {"target_scope", "openid"},
                                                                {"target_response_type", "token"},
                                                                {"locale", "en_US"},
                                                                {"client_id", kInstallerClient}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The installer adds its client id to the jump address before opening it.
    const std::string jump = JsonBody(reply)["jump"].asString() + "&client_id=" + kInstallerClient;
    const CurlReply first = Get(jump);
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(ReplyHeader(first, "Location"), target);
    // The jump id is erased when it is redeemed, so the same address works for one visit only.
    EXPECT_EQ(Get(jump).status, 400);
  }
  EXPECT_EQ(PostForm(emulator::kJumpTokenPath, {{"bearer_token", "nope"},
                                                {"target_client_id", "OVHomeWeb1"},
                                                {"client_id", kInstallerClient}})
                .status,
            401);
}

TEST_F(IdentityServiceTest, ScriptedBusyAnswerCarriesRetryAfter) {
  // The two Busy arguments come back below as the status 429 and the Retry-After value "7".
  emulator_->server().faults().Add(emulator::kTokenPath, 1, emulator::Fault::Busy(429, 7));
  // The token is not a real one, which would otherwise give 400. Getting 429 shows that the fault
  // answers before the grant is examined.
  const CurlReply busy = DeviceGrant("anything");

  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(ReplyHeader(busy, "Retry-After"), "7");
  // A request answered by a fault is still recorded, and the count of one shows that the call was
  // not repeated.
  EXPECT_EQ(emulator_->server().requests().CountTo(emulator::kTokenPath), 1u);
}

}  // namespace
}  // namespace emulator_test
