// The sign-in form, its scripted ends and the organisation page, by HTTP alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "emulator/services_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using SignInPagesTest = ServicesTest;

TEST_F(SignInPagesTest, ScriptedErrorEndsAtTheInterceptWithTheErrorName) {
  ScriptNextSignIn(emulator::SignInOutcome::kError, "ride_ZelvoID_acct_terms");
  const CurlReply done = SubmitSignIn(OpenSignIn(), config().account.password);

  EXPECT_EQ(done.status, 302);
  // There is no slash before the "?": a redirect address named by the request is used as given,
  // unlike the default one, to which ShowSignIn adds "/".
  EXPECT_EQ(ReplyHeader(done, "Location"), Intercept() + "?error=ride_ZelvoID_acct_terms");
  // The next sign-in is not scripted and hands out a device token.
  EXPECT_FALSE(SignIn().empty());
}

TEST_F(SignInPagesTest, OrganisationPageOverTheType3HandOverEndsWithADeviceToken) {
  ScriptNextSignIn(emulator::SignInOutcome::kType3);
  const CurlReply handOver = SubmitSignIn(OpenSignIn(), config().account.password);
  const std::string location = ReplyHeader(handOver, "Location");
  const std::string prefix = Intercept() + "/type3?redirect_uri=";
  // An assertion, not an expectation, because the steps below take this address apart and would
  // only fail confusingly on a different one.
  ASSERT_THAT(location, StartsWith(prefix));

  // The server percent-encoded the nested address. It has to come back decoded, with its session
  // query whole, to be fetched as it stands.
  const std::string page = QueryValue(location, "redirect_uri");
  ASSERT_THAT(page, StartsWith(emulator_->BaseUrl() + emulator::kOrganizationSignInPath));
  const CurlReply form = Get(page);
  ASSERT_EQ(form.status, 200);
  const CurlReply done = SubmitOn(emulator::kOrganizationSignInPath, SessionOf(form));
  const std::string end = ReplyHeader(done, "Location");
  ASSERT_THAT(end, StartsWith(Intercept() + "/?device_token="));
  // Cutting off the prefix leaves the token, since it is the last thing in the address. Exchanging
  // it shows that the service accepts it, not just that some text was there.
  EXPECT_EQ(DeviceGrant(end.substr((Intercept() + "/?device_token=").size())).status, 200);
}

TEST_F(SignInPagesTest, UnknownClientOrMissingDeviceIsRefusedWithoutAToken) {
  // The id decodes to "<i>nobody". The page must show it escaped, as text and not as markup.
  const CurlReply unknown =
      Get(std::string(emulator::kAuthorizePath) + "?client_id=%3Ci%3Enobody&device_id=d");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_THAT(unknown.body, HasSubstr("&lt;i&gt;nobody"));

  // The client is known and no redirect_uri is given, so this error travels by redirect to the
  // default address, intercept + "/".
  const CurlReply noDevice = Get(std::string(emulator::kAuthorizePath) +
                                 "?client_id=OrvaneInstaller_v1_0&response_type=device");
  EXPECT_EQ(ReplyHeader(noDevice, "Location"), Intercept() + "/?error=invalid_request");

  // The password is right here, so the 400 comes from the session lookup, which runs before the
  // credentials are checked.
  const CurlReply expired = SubmitSignIn("no-such-session", config().account.password);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(ReplyHeader(expired, "Location"), "");
}

// A page that loads nothing from anywhere and that a screen reader or a keyboard can use: the
// language and title are named, the content sits in its landmark, every input has its label.
void ExpectStandsAlone(const std::string& name, const std::string& page) {
  SCOPED_TRACE(name);
  EXPECT_THAT(page, HasSubstr("<html lang=\"en\">"));
  EXPECT_THAT(page, HasSubstr("<title>"));
  EXPECT_THAT(page, HasSubstr("<main>"));
  EXPECT_THAT(page, HasSubstr("content=\"default-src 'none'; style-src 'unsafe-inline'\""));
  // These are plain substring searches over the whole page, so visible text containing "src="
  // would fail as well.
  for (const char* loader : {"<script", "<link", "<img", "<iframe", "src=", "url(", "@import"}) {
    EXPECT_THAT(page, Not(HasSubstr(loader)));
  }
  // Group 1 is the type and group 3 the id, which must follow the type directly: `<input
  // type="email" id="x"` gives "email" and "x". With anything else in between, group 3 stays
  // unmatched and the check fails. The regex needs a name because the iterator keeps a pointer to
  // it.
  const std::regex input("<input type=\"([a-z]+)\"( id=\"([^\"]+)\")?");
  for (std::sregex_iterator it(page.begin(), page.end(), input), end; it != end; ++it) {
    if ((*it)[1] == "hidden") continue;
    EXPECT_TRUE((*it)[3].matched) << it->str();
    EXPECT_THAT(page, HasSubstr("<label for=\"" + (*it)[3].str() + "\">"));
  }
}

TEST_F(SignInPagesTest, EveryPageStandsAloneAndIsLabelled) {
  std::vector<std::pair<std::string, std::string>> pages;
  const auto fetch = [&](const std::string& name, const std::string& target) {
    const CurlReply reply = Get(target);
    // 400 is accepted too, since the expired page is one of the pages to look at.
    EXPECT_TRUE(reply.status == 200 || reply.status == 400) << name << " " << reply.status;
    pages.emplace_back(name, reply.body);
  };
  fetch("sign-in", std::string(emulator::kAuthorizePath) + "?client_id=" + kInstallerClient +
                       "&device_id=d");
  // The wrong password takes no scripted outcome, so the type3 sign-in scripted below is still the
  // first one counted.
  const CurlReply refused = SubmitSignIn(OpenSignIn(), "wrong");
  pages.emplace_back("refused", refused.body);
  fetch("expired", std::string(emulator::kAuthorizeFinishPath) + "?session=none");

  ScriptNextSignIn(emulator::SignInOutcome::kType3);
  const std::string type3 = ReplyHeader(SubmitSignIn(OpenSignIn(), config().account.password),
                                        "Location");
  fetch("organisation", QueryValue(type3, "redirect_uri"));

  // Sign-ins are counted from 1 with the right password only: this is the second.
  emulator_->identity().ScriptSignIn(2, {emulator::SignInOutcome::kSocial, ""});
  const std::string social = ReplyHeader(SubmitSignIn(OpenSignIn(), config().account.password),
                                         "Location");
  fetch("waiting", QueryValue(social, "internal_url"));
  fetch("external", QueryValue(social, "external_url"));
  // Sign-in, refused, expired, organisation, waiting and external make six; a page dropped by
  // mistake would otherwise go unchecked in silence.
  ASSERT_EQ(pages.size(), 6u);
  for (const auto& [name, page] : pages) ExpectStandsAlone(name, page);

  // A refusal is announced and both inputs point at it.
  EXPECT_THAT(refused.body, HasSubstr("id=\"form-error\" role=\"alert\""));
  const std::regex described("aria-describedby=\"form-error\"");
  // A default-constructed iterator marks the end, so the distance is the number of matches.
  EXPECT_EQ(std::distance(std::sregex_iterator(refused.body.begin(), refused.body.end(), described),
                          std::sregex_iterator()),
            2);
}

}  // namespace
}  // namespace emulator_test
