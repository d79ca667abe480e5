// The sign-in form, its scripted ends and the organisation page, by HTTP alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/services_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using SignInPagesTest = ServicesTest;

TEST_F(SignInPagesTest, ScriptedErrorEndsAtTheInterceptWithTheErrorName) {
  ScriptNextSignIn(emulator::SignInOutcome::kError, "ride_ZelvoID_acct_terms");
  const CurlReply done = SubmitSignIn(OpenSignIn(), config().account.password);

  EXPECT_EQ(done.status, 302);
  EXPECT_EQ(ReplyHeader(done, "Location"), Intercept() + "?error=ride_ZelvoID_acct_terms");
  // The next sign-in is not scripted and hands out a device token.
  EXPECT_FALSE(SignIn().empty());
}

TEST_F(SignInPagesTest, OrganisationPageOverTheType3HandOverEndsWithADeviceToken) {
  ScriptNextSignIn(emulator::SignInOutcome::kType3);
  const CurlReply handOver = SubmitSignIn(OpenSignIn(), config().account.password);
  const std::string location = ReplyHeader(handOver, "Location");
  const std::string prefix = Intercept() + "/type3?redirect_uri=";
  ASSERT_THAT(location, StartsWith(prefix));

  const std::string page = QueryValue(location, "redirect_uri");
  ASSERT_THAT(page, StartsWith(emulator_->BaseUrl() + emulator::kOrganizationSignInPath));
  const CurlReply form = Get(page);
  ASSERT_EQ(form.status, 200);
  const CurlReply done = SubmitOn(emulator::kOrganizationSignInPath, SessionOf(form));
  const std::string end = ReplyHeader(done, "Location");
  ASSERT_THAT(end, StartsWith(Intercept() + "/?device_token="));
  EXPECT_EQ(DeviceGrant(end.substr((Intercept() + "/?device_token=").size())).status, 200);
}

TEST_F(SignInPagesTest, UnknownClientOrMissingDeviceIsRefusedWithoutAToken) {
  const CurlReply unknown =
      Get(std::string(emulator::kAuthorizePath) + "?client_id=%3Ci%3Enobody&device_id=d");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_THAT(unknown.body, HasSubstr("&lt;i&gt;nobody"));

  const CurlReply noDevice = Get(std::string(emulator::kAuthorizePath) +
                                 "?client_id=OrvaneInstaller_v1_0&response_type=device");
  EXPECT_EQ(ReplyHeader(noDevice, "Location"), Intercept() + "/?error=invalid_request");

  const CurlReply expired = SubmitSignIn("no-such-session", config().account.password);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(ReplyHeader(expired, "Location"), "");
}

}  // namespace
}  // namespace emulator_test
