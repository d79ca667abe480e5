// The delegation pages of a social sign-in and of web single sign-on, by HTTP alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/services_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using DelegationServiceTest = ServicesTest;

// Follows the redirects from the sign-in form to the device token: the start address names both
// pages, the external one settles the session, and the internal one then leads to the finish
// address.
TEST_F(DelegationServiceTest, SocialSignInWaitsForTheExternalPageAndEndsWithADeviceToken) {
  ScriptNextSignIn(emulator::SignInOutcome::kSocial);
  const std::string start = ReplyHeader(SubmitSignIn(OpenSignIn(), config().account.password),
                                        "Location");
  ASSERT_THAT(start, StartsWith(Intercept() + "/delegation_start?"));
  const std::string internal = QueryValue(start, "internal_url");
  const std::string external = QueryValue(start, "external_url");

  // Fetched before the external page is used, so the session is still pending and the reply is the
  // reloading page, not a redirect.
  const CurlReply waiting = Get(internal);
  EXPECT_EQ(waiting.status, 200);
  EXPECT_THAT(waiting.body, HasSubstr("http-equiv=\"refresh\""));
  const CurlReply externalForm = Get(external);
  ASSERT_EQ(externalForm.status, 200);
  EXPECT_EQ(SubmitOn(emulator::kDelegationExternalPath, SessionOf(externalForm)).status, 200);

  // The address that answered 200 above now redirects, and this one fetch ends the session; that
  // is why the same address gives 400 at the end.
  const std::string end = ReplyHeader(Get(internal), "Location");
  ASSERT_THAT(end, StartsWith(Intercept() + "/delegation_end?internal_url="));
  const std::string finish = ReplyHeader(Get(QueryValue(end, "internal_url")), "Location");
  ASSERT_THAT(finish, StartsWith(Intercept() + "?device_token="));
  // The prefix was asserted just above, so cutting it off leaves exactly the token.
  EXPECT_EQ(DeviceGrant(finish.substr((Intercept() + "?device_token=").size())).status, 200);
  // Each page of the ended sign-in is spent.
  EXPECT_EQ(Get(internal).status, 400);
}

// The failure is scripted, not caused by the credentials, which are right. It shows in where the
// internal page redirects.
TEST_F(DelegationServiceTest, FailedSocialSignInEndsAtDelegationError) {
  ScriptNextSignIn(emulator::SignInOutcome::kSocialError);
  const std::string start = ReplyHeader(SubmitSignIn(OpenSignIn(), config().account.password),
                                        "Location");
  const std::string internal = QueryValue(start, "internal_url");
  const CurlReply externalForm = Get(QueryValue(start, "external_url"));
  SubmitOn(emulator::kDelegationExternalPath, SessionOf(externalForm));

  EXPECT_EQ(ReplyHeader(Get(internal), "Location"), Intercept() + "/delegation_error");
}

TEST_F(DelegationServiceTest, WebSingleSignOnLandsWithACodeForTheWebClient) {
  const std::string web = "OrvaneInstallerWeb_v1_0";
  // The trailing slash makes this differ from the bare intercept address, so the checks below show
  // that the redirect goes to the address that was asked for.
  const std::string landing = Intercept() + "/";
  const CurlReply urls =
      Get(std::string(emulator::kDelegationUrlsPath) + "?client_id=" + web + "&redirect_uri=" +
          emulator::PercentEncode(landing) + "&scope=allow_ac_dt_exchange,openid&locale=en_US");
  ASSERT_EQ(urls.status, 200) << urls.body;
  const std::string internal = JsonBody(urls)["internal_url"].asString();
  const std::string external = JsonBody(urls)["external_url"].asString();

  EXPECT_EQ(Get(internal).status, 200);
  // A wrong password must not settle the session: the form comes back with an alert, and the same
  // external address still serves it for the right password below.
  const CurlReply wrong = PostForm(emulator::kDelegationExternalPath,
                                   {{"session", SessionOf(Get(external))},
                                    {"email", config().account.email},
                                    {"password", "wrong"}});
  EXPECT_THAT(wrong.body, HasSubstr("role=\"alert\""));
  SubmitOn(emulator::kDelegationExternalPath, SessionOf(Get(external)));

  const std::string end = ReplyHeader(Get(internal), "Location");
  ASSERT_THAT(end, StartsWith(landing + "?code="));
  // The code was issued to the web client, so that client's id and secret go with the exchange.
  // The device token it returns is then used in a grant of its own.
  const CurlReply exchanged =
      PostForm(emulator::kTokenPath, {{"grant_type", "bearer_authorization_code_device"},
                                      {"device_id", kDevice},
                                      {"code", end.substr((landing + "?code=").size())},
                                      {"client_id", web},
                                      {"client_secret", Secret(web)}});
  EXPECT_EQ(exchanged.status, 200) << exchanged.body;
  EXPECT_EQ(DeviceGrant(JsonBody(exchanged)["device_token"].asString()).status, 200);
}

TEST_F(DelegationServiceTest, ScriptedFailureOfAWebSingleSignOnLandsWithTheError) {
  // This outcome is taken when the external form is submitted with accepted credentials, not when
  // the addresses are asked for.
  ScriptNextSignIn(emulator::SignInOutcome::kError, "access_denied");
  const CurlReply urls = Get(std::string(emulator::kDelegationUrlsPath) +
                             "?client_id=OrvaneInstallerWeb_v1_0&redirect_uri=" +
                             emulator::PercentEncode(Intercept() + "/"));
  const std::string internal = JsonBody(urls)["internal_url"].asString();
  SubmitOn(emulator::kDelegationExternalPath,
           SessionOf(Get(JsonBody(urls)["external_url"].asString())));

  // "access_denied" has no character that needs percent-encoding, so it arrives as scripted.
  EXPECT_EQ(ReplyHeader(Get(internal), "Location"), Intercept() + "/?error=access_denied");
}

}  // namespace
}  // namespace emulator_test
