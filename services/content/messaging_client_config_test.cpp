/*
 * Checks the exact text of the configuration for several locales, environments and tokens, and
 * that it stays fixed once the object is made.
 */
#include "services/content/messaging_client_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/content/content_test_fixture.h"

namespace {

class MessagingClientConfigTest : public content_test::ContentServicesTest {};

TEST_F(MessagingClientConfigTest, TheRecordFollowsLocaleEnvironmentAndSignIn) {
  struct Case {
    const char* locale;
    const char* environment;
    const char* token;
    std::string expected;
  };
  // The members appear in alphabetical order, so this shared run fits between accessToken and the
  // optional env, with language and region last.
  const std::string common =
      R"("appType":"desktop","appid":"OrvaneInstaller","appver":"2.3.0.17",)"
      R"("clientId":"OrvaneInstaller_v1_0","cookiesEnabled":"true",)";
  // Only the TEST environment adds an env member. With an empty token accessToken is still
  // written, but without the "Bearer " prefix.
  const std::vector<Case> cases = {
      {"en_US", "PROD", "abc",
       R"({"accessToken":"Bearer abc",)" + common + R"("language":"en","region":"US"})" "\n"},
      {"fr_FR", "TEST", "abc",
       R"({"accessToken":"Bearer abc",)" + common +
           R"("env":"stage","language":"fr","region":"FR"})" "\n"},
      {"de", "PROD", "",
       R"({"accessToken":"",)" + common + R"("language":"de","region":""})" "\n"},
  };
  for (const Case& c : cases) {
    context_->locale = c.locale;
    context_->configXml.setValue("environment", c.environment);
    SignInWithAccessToken(c.token);
    // Made after the locale, environment and sign-in are set, since the constructor reads them.
    services::MessagingClientConfig config;
    EXPECT_EQ(c.expected, config.getConfigString()) << c.locale;
    // Built once: a later token does not change what the page is sent.
    SignInWithAccessToken("later");
    EXPECT_EQ(c.expected, config.getConfigString()) << c.locale;
  }
}

}  // namespace
