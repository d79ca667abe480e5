/*
 * Runs the user profile against an emulated service and compares what was sent, what was stored
 * and what was logged. Most request tests set a reply with Answer, call the profile, and then read
 * the recorded requests back through RequestsTo. Where a test changes the platform settings, it
 * initialises the profile again before calling it, so that the new service addresses are used.
 * Tables that run several replies through one emulator clear its earlier answers before each row.
 */
#include <gtest/gtest.h>

#include "emulator/web_text.h"
#include "signin/user_profile_http.h"
#include "signin/user_profile_settings.h"
#include "signin/user_profile_test_fixture.h"

namespace signin_test {
namespace {

using emulator_test::QueryValue;
using signin::Escaped;

// Decodes the form once, so a value that was escaped twice comes back with one layer of escaping
// left.
std::string FormValue(const std::string& body, const std::string& name) {
  return emulator::Field(emulator::ParseForm(body), name);
}

// The first part checks the values that hold without configured services, the second that
// configured services replace them.
TEST(UserProfileSettingsTest, EnvironmentsChooseClientsAndServices) {
  file_test::ScopedTestHost host;
  struct Case {
    const char* environment;
    const char* clientId;
    const char* webClientId;
    const char* identity;
    const char* secret;
  };
  // "STG" and "STAGE" give the same result. "TEST" has client ids of its own but shares the stage
  // identity address, and the empty name means production.
  const Case cases[] = {
      {"STG", "OrvaneInstaller_v1_0", "OrvaneInstallerWeb_v1_0", "https://ims-stage.zelvo.invalid",
       ""},
      {"STAGE", "OrvaneInstaller_v1_0", "OrvaneInstallerWeb_v1_0",
       "https://ims-stage.zelvo.invalid", ""},
      {"TEST", "OrvaneInstaller_test", "OrvaneInstallerWeb_test", "https://ims-stage.zelvo.invalid",
       ""},
      {"", "OrvaneInstaller_v1_0", "OrvaneInstallerWeb_v1_0", "https://ims.zelvo.invalid", ""},
      // Only the upper-cased configuration value names stage.
      {"Stage", "OrvaneInstaller_v1_0", "OrvaneInstallerWeb_v1_0", "https://ims.zelvo.invalid", ""},
  };
  for (const Case& c : cases) {
    const signin::UserProfileSettings settings = signin::UserProfileSettingsFor(c.environment);
    EXPECT_EQ(c.clientId, settings.clientId) << c.environment;
    EXPECT_EQ(c.webClientId, settings.webClientId) << c.environment;
    EXPECT_EQ(c.identity, settings.identityServiceUrl) << c.environment;
    // Without configuration both secrets are empty, whatever the environment.
    EXPECT_EQ("", settings.clientSecret) << c.environment;
    EXPECT_EQ("", settings.webClientSecret) << c.environment;
    // The organisations client does not follow the environment: it is "OrvaneInstaller_v1_0" even
    // for "TEST", where clientId is "OrvaneInstaller_test".
    EXPECT_EQ("OrvaneInstaller_v1_0", settings.organizationsClientId) << c.environment;
    EXPECT_TRUE(settings.delegationServiceUrl.ends_with(".invalid")) << c.environment;
    EXPECT_TRUE(settings.healthCheckServer.ends_with(".invalid")) << c.environment;
    EXPECT_EQ("https://installer.zelvo.invalid/", settings.signInRedirectUrl) << c.environment;
  }

  // The variable may share the namespace's name: before "::" the language looks up only
  // namespaces, types and templates whose specialisations are types, so platform:: still means the
  // namespace below.
  platform::PlatformSettings platform = platform::GetPlatformSettings();
  platform.services = {{"identity.stage", "https://ims.stage.test"},
                       {"delegation.stage", "https://sso.stage.test"},
                       {"installer.clientSecret.test", "test-secret"},
                       {"installer.webClientSecret.test", "test-web-secret"},
                       {"installer.clientId.production", "ProductionClient"},
                       {"identity.redirectBaseUrl", "https://landing.test/"}};
  platform::SetPlatformSettingsForTesting(platform);
  const signin::UserProfileSettings test = signin::UserProfileSettingsFor("TEST");
  EXPECT_EQ("https://ims.stage.test", test.identityServiceUrl);
  EXPECT_EQ("https://sso.stage.test", test.delegationServiceUrl);
  EXPECT_EQ("test-secret", test.clientSecret);
  EXPECT_EQ("test-web-secret", test.webClientSecret);
  // The value comes from the key ending in ".production" although the environment is "TEST".
  EXPECT_EQ("ProductionClient", test.organizationsClientId);
  EXPECT_EQ("https://landing.test/", test.signInRedirectUrl);
  // The secret was configured under a key ending in ".test", so the stage environment must not
  // pick it up.
  EXPECT_EQ("", signin::UserProfileSettingsFor("STG").clientSecret);
}

// The body calls nothing on the profile before this check, so the start of the wrapper is already
// recorded when the test begins. Comparing the whole list also shows that no other wrapper call
// was made.
TEST_F(UserProfileTest, InitializeStartsTheWrapperWithTheDesktopClient) {
  EXPECT_EQ(std::vector<std::string>{"initializeKorWrapper(OrvaneInstaller_v1_0|" + Secret() +
                                     "|openid,ZelvoID,orvane,orvane_sdk,read_organizations,"
                                     "sao.ove_private,additional_info.account_type)"},
            wrapperCalls_.entries());
  EXPECT_EQ("OrvaneInstaller_v1_0", profile_->clientId());
}

TEST_F(UserProfileTest, OrganisationsAreAskedOnceWithTheProductionClientAndNeverLogTheToken) {
  // The test environment has a client of its own; the organisations request does not use it.
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  // "TEST" uses the stage addresses, so these are the keys to point at the emulator. The
  // delegation address is needed for getWebSSOUrls at the end of the test.
  settings.services["identity.stage"] = emulator_->BaseUrl();
  settings.services["delegation.stage"] = emulator_->BaseUrl();
  platform::SetPlatformSettingsForTesting(settings);
  // This has to follow the change of the settings, or the profile would keep the addresses it was
  // initialised with.
  profile_->initialize("TEST");
  // Only "a", "b" and "c" are organisation ids. "x" lies under "other" and "y" directly in an
  // element, neither of them inside "orgRef". "c" counts although its element is in an inner
  // array, because the walk starts a new path for array elements.
  Answer(emulator::kOrganizationsPath, 200,
         R"([{"orgRef":{"ident":"a"}},{"orgRef":{"ident":"b"},"other":{"ident":"x"}},)"
         R"([{"orgRef":{"ident":"c","name":"n"}}],{"ident":"y"}])");
  // The space, "&" and "=" make missing escaping visible: unescaped, the token would end at "&"
  // and "secret=1" would arrive as a parameter of its own.
  const std::string token = "tok en&secret=1";
  const std::string reply = R"({"userId":"guid@realm","access_token":")" + token +
                            R"(","serviceAccounts":[{"serviceLevel":"L1","serviceCode":"C1"}]})";

  // The reply has no "nevAppendedOrgIds" member, which is what makes the reading ask for the
  // organisations.
  profile_->parseUserProfile(reply);
  const auto requests = RequestsTo(emulator::kOrganizationsPath);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("OrvaneInstaller_v1_0", QueryValue(requests[0].target, "client_id"));
  EXPECT_EQ(token, QueryValue(requests[0].target, "bearer_token"));
  EXPECT_EQ("OrvaneInstaller_v1_0", requests[0].Header("X-TESK-ClientId"));
  EXPECT_EQ("a,b,c", profile_->orgIds());
  EXPECT_EQ("L1", profile_->serviceLevel());
  EXPECT_EQ("C1", profile_->serviceCode());
  Json::Value written;
  ASSERT_TRUE(emulator::ParseJson(profile_->profileJson(), written));
  // The ids are also written into the stored profile JSON, as an array and not as the joined text
  // that orgIds returns.
  EXPECT_EQ("[\"a\",\"b\",\"c\"]", emulator::CompactJson(written["nevAppendedOrgIds"]));

  // A second reading keeps the list it has.
  profile_->parseUserProfile(reply);
  // The same reply lacks the ids again, so fetchOrganizations is entered a second time. It returns
  // early because the first success set organizationsFetched, and the joined text is rebuilt from
  // the kept ids.
  EXPECT_EQ(1u, RequestsTo(emulator::kOrganizationsPath).size());
  EXPECT_EQ("a,b,c", profile_->orgIds());
  EXPECT_EQ(token, profile_->accessToken());

  // The token is looked for as it is and in its escaped form, and then the path is looked for,
  // because a logged URL would contain it.
  EXPECT_FALSE(Logged("tok en")) << "the token reached the log";
  EXPECT_FALSE(Logged(Escaped(token)));
  EXPECT_FALSE(Logged(emulator::kOrganizationsPath));
  // Where a URL holds no secret, the HTTP client logs it whole.
  std::string internal;
  std::string external;
  profile_->getWebSSOUrls(internal, external);
  // This is the counterpart to the checks above: it shows that a logged URL would have been found.
  EXPECT_TRUE(Logged(std::string(emulator::kDelegationUrlsPath) + "?client_id="));
}

// A failed request returns before organizationsFetched is set, so the next reading asks again.
TEST_F(UserProfileTest, AFailedOrganisationsRequestIsTriedAgainByTheNextReading) {
  Answer(emulator::kOrganizationsPath, 503, "");
  profile_->parseUserProfile(R"({"access_token":"t"})");
  EXPECT_EQ("", profile_->orgIds());
  Json::Value written;
  ASSERT_TRUE(emulator::ParseJson(profile_->profileJson(), written));
  EXPECT_TRUE(written.isMember("nevAppendedOrgIds"));
  // No id was appended, so the member keeps the null it started with. Null counts as empty, and a
  // profile stored this way does not pass for one whose organisations are known.
  EXPECT_TRUE(written["nevAppendedOrgIds"].isNull());

  // The 503 answer is removed first so that the second reading meets the new reply.
  emulator_->server().faults().Clear();
  // A single object at the root is accepted as well as an array of objects.
  Answer(emulator::kOrganizationsPath, 200, R"({"orgRef":{"ident":"only"}})");
  profile_->parseUserProfile(R"({"access_token":"t"})");
  EXPECT_EQ(2u, RequestsTo(emulator::kOrganizationsPath).size());
  EXPECT_EQ("only", profile_->orgIds());
}

TEST_F(UserProfileTest, JumpAddressesOfTheEmulatorForEachKindOfBaseAddress) {
  // The filled "nevAppendedOrgIds" ends the reading early, so no organisations request is made
  // here.
  profile_->parseUserProfile(R"({"access_token":")" + AccessToken() +
                             R"(","nevAppendedOrgIds":["o"]})");
  // The three addresses take the three branches of QuerySeparator: no "?", a "?" at the end, and a
  // first "?" with text after it. The second "?" in the last one has no effect.
  const std::pair<std::string, std::string> cases[] = {
      {"https://web.test/apps", "https://web.test/apps?mv=product&mv2=zovc"},
      {"https://web.test/apps?", "https://web.test/apps?mv=product&mv2=zovc"},
      {"https://web.test/apps?a=1?b", "https://web.test/apps?a=1?b&mv=product&mv2=zovc"},
  };
  for (const auto& [base, redirect] : cases) {
    std::string jump;
    ASSERT_TRUE(profile_->getJumpUrl(base, "plinth", "fr_FR", jump)) << base;
    const emulator::RecordedRequest sent = RequestsTo(emulator::kJumpTokenPath).back();
    EXPECT_EQ("application/x-www-form-urlencoded", sent.Header("Content-Type"));
    EXPECT_EQ("OrvaneInstaller_v1_0", sent.Header("X-TESK-ClientId"));
    std::string decoded = FormValue(sent.body, "target_redirect_uri");
    // FormValue has removed the outer escaping, and parsing "v=" plus the rest removes the inner
    // one. Had the address been escaped just once, this parse would split it at "&" and "v" would
    // end with "mv=product".
    EXPECT_EQ(redirect, emulator::Field(emulator::ParseForm("v=" + decoded), "v")) << base;
    EXPECT_EQ("ZelvoPlinthClient1", FormValue(sent.body, "target_client_id"));
    EXPECT_EQ("token", FormValue(sent.body, "target_response_type"));
    EXPECT_EQ("fr_FR", FormValue(sent.body, "locale"));
    EXPECT_TRUE(jump.starts_with(emulator_->BaseUrl() + emulator::kJumpPath + "?id="));
    // The emulator's address already has "?id=", so the client id must be joined with "&".
    EXPECT_TRUE(jump.ends_with("&client_id=OrvaneInstaller_v1_0")) << jump;
    // The address leads to the base address with the product parameters.
    const auto answer = Get(jump);
    // The answer itself is examined, not the page it leads to: the Location header must be the
    // redirect address with both layers of escaping gone.
    EXPECT_EQ(302, answer.status);
    EXPECT_EQ(redirect, emulator_test::ReplyHeader(answer, "Location"));
  }
}

TEST_F(UserProfileTest, JumpRepliesWithoutAWebAddressFail) {
  struct Case {
    int status;
    const char* body;
    bool succeeds;
    const char* jump;
  };
  // Member names compare exactly, so "Jump" is not found. The file address and "-x" are texts but
  // not web addresses, and the array is valid JSON without being an object. The 500 row is the one
  // failure that changes the output, to the base address.
  const Case cases[] = {
      {200, R"({"jump":"https://j.test/go"})", true,
       "https://j.test/go?client_id=OrvaneInstaller_v1_0"},
      {200, R"({"jump":"https://j.test/go?x=1"})", true,
       "https://j.test/go?x=1&client_id=OrvaneInstaller_v1_0"},
      {200, R"({"Jump":"https://j.test/go"})", false, "unchanged"},
      {200, R"({"jump":"file:///etc/passwd"})", false, "unchanged"},
      {200, R"({"jump":"-x"})", false, "unchanged"},
      {200, R"({"jump":{"url":"https://j.test/"}})", false, "unchanged"},
      {200, R"(["https://j.test/"])", false, "unchanged"},
      {200, "not json", false, "unchanged"},
      {500, "", false, "https://base.test/"},
  };
  for (const Case& c : cases) {
    emulator_->server().faults().Clear();
    Answer(emulator::kJumpTokenPath, c.status, c.body);
    // The preset text shows whether a failing call wrote to its output.
    std::string jump = "unchanged";
    EXPECT_EQ(c.succeeds, profile_->getJumpUrl("https://base.test/", "ovHome", "en_US", jump))
        << c.body;
    EXPECT_EQ(c.jump, jump) << c.body;
  }
  // The calls above use "ovHome", so the last recorded body must name that target's client.
  EXPECT_EQ("OVHomeWeb1",
            FormValue(RequestsTo(emulator::kJumpTokenPath).back().body, "target_client_id"));
}

TEST_F(UserProfileTest, WebSingleSignOnAddressesOfTheDelegationService) {
  std::string internal;
  std::string external;
  ASSERT_TRUE(profile_->getWebSSOUrls(internal, external));
  EXPECT_TRUE(internal.starts_with(emulator_->BaseUrl() + emulator::kDelegationInternalPath));
  EXPECT_TRUE(external.starts_with(emulator_->BaseUrl() + emulator::kDelegationExternalPath));
  const emulator::RecordedRequest sent = RequestsTo(emulator::kDelegationUrlsPath).back();
  EXPECT_EQ(kWebClient, QueryValue(sent.target, "client_id"));
  EXPECT_EQ(Intercept() + "/", QueryValue(sent.target, "redirect_uri"));
  // The scope is sent as one comma-separated value and must come back whole after decoding.
  EXPECT_EQ(
      "allow_ac_dt_exchange,openid,ZelvoID,orvane,orvane_sdk,read_organizations,"
      "sao.ove_private,additional_info.account_type",
      QueryValue(sent.target, "scope"));
  // getWebSSOUrls has no locale parameter; it takes the value from the application context.
  EXPECT_EQ("fr_FR", QueryValue(sent.target, "locale"));
  EXPECT_TRUE(sent.target.find("redirect_uri=https%3A%2F%2F") != std::string::npos) << sent.target;
}

TEST_F(UserProfileTest, DelegationRepliesWithoutTwoWebAddressesFail) {
  struct Case {
    const char* body;
    const char* internal;
    const char* external;
  };
  // An address that is missing or is not a web address ends up empty, while the good one beside it
  // is still returned. Text that is not JSON leaves both presets, because the outputs are written
  // after parsing. The javascript row needs the delimiter "j": its text contains a parenthesis
  // followed by a quote, which would end a plain raw string.
  const Case cases[] = {
      {R"({"internal_url":"https://i.test/"})", "https://i.test/", ""},
      {R"({"internal_url":"https://i.test/","external_url":"file:///x"})", "https://i.test/", ""},
      {R"j({"internal_url":"javascript:x()","external_url":"https://e.test/"})j", "",
       "https://e.test/"},
      {"not json", "in", "ex"},
  };
  for (const Case& c : cases) {
    emulator_->server().faults().Clear();
    Answer(emulator::kDelegationUrlsPath, 200, c.body);
    std::string internal = "in";
    std::string external = "ex";
    EXPECT_FALSE(profile_->getWebSSOUrls(internal, external)) << c.body;
    EXPECT_EQ(c.internal, internal) << c.body;
    EXPECT_EQ(c.external, external) << c.body;
  }
}

TEST_F(UserProfileTest, AnAuthorizationCodeBecomesTheDeviceToken) {
  Answer(emulator::kTokenPath, 200, R"({"device_token":"dt-1"})");
  // The code holds a space, "&" and "=", which the expected body below shows as %20, %26 and %3D.
  ASSERT_TRUE(profile_->getDeviceTokenFromAuthCode("a b&c=d"));
  EXPECT_EQ("dt-1", profile_->deviceToken());
  const emulator::RecordedRequest sent = RequestsTo(emulator::kTokenPath).back();
  EXPECT_EQ("POST", sent.method);
  // The body is compared as a whole, so the order of the fields and the escaping of a space as
  // "%20" instead of "+" are checked too.
  EXPECT_EQ(
      "grant_type=bearer_authorization_code_device&device_id=device-0123456789abcdef"
      "&code=a%20b%26c%3Dd&client_id=OrvaneInstallerWeb_v1_0&client_secret=" +
          emulator::PercentEncode(Secret(kWebClient)),
      sent.body);
  EXPECT_EQ(kWebClient, sent.Header("X-TESK-ClientId"));
  EXPECT_EQ("application/x-www-form-urlencoded", sent.Header("Content-Type"));
  EXPECT_FALSE(Logged(Secret(kWebClient)));

  // The device id is asked of the wrapper once.
  emulator_->server().faults().Clear();
  Answer(emulator::kTokenPath, 400, R"({"error":"invalid_grant"})");
  EXPECT_FALSE(profile_->getDeviceTokenFromAuthCode("used"));
  Answer(emulator::kTokenPath, 200, "<html>");
  EXPECT_FALSE(profile_->getDeviceTokenFromAuthCode("code"));
  // Neither the 400 reply nor the reply that is not JSON may replace the token from the first
  // exchange.
  EXPECT_EQ("dt-1", profile_->deviceToken());
  // Three exchanges were made by now, with one question to the wrapper for the device id.
  EXPECT_EQ(1u, wrapperCalls_.count("getTESKDeviceID()"));
}

TEST_F(UserProfileTest, SecretsAreNotSentWithoutTLSToAnotherHost) {
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  // The empty environment name uses the production key. The address is neither https nor a
  // loopback host, so both calls below are refused.
  settings.services["identity.production"] = "http://ims.zelvo.invalid";
  platform::SetPlatformSettingsForTesting(settings);
  profile_->initialize("");
  std::string jump;
  EXPECT_FALSE(profile_->getJumpUrl("https://base.test/", "plinth", "en_US", jump));
  EXPECT_FALSE(profile_->getDeviceTokenFromAuthCode("code"));
  // The calls would fail in any case, since names under ".invalid" are reserved and do not
  // resolve. This log line is what shows that the request was refused before sending.
  EXPECT_TRUE(Logged("Refusing to send a token or secret to http://ims.zelvo.invalid"));
}

TEST_F(UserProfileTest, AFailedHealthCheckMeansOfflineAndIsReported) {
  Answer(emulator::kHealthCheckPath, 404, "gone");
  // Passing true runs the health check, and its 404 reply gives state 3. The same 404 appears as
  // event.error_code in the event below.
  EXPECT_EQ(3, profile_->getNetworkState(true));
  const emulator::RecordedRequest sent = RequestsTo(emulator::kHealthCheckPath).back();
  EXPECT_EQ("HEAD", sent.method);
  EXPECT_TRUE(sent.Header("User-Agent").starts_with("OrvaneInstaller/"))
      << sent.Header("User-Agent");
  EXPECT_EQ(std::vector<std::string>{"Ingest::sendEvent(|Network Error|debug|log|error|"
                                     "{event.error_code=404;event.workflow=Debug;"
                                     "ovi.event_code=OVI_NETWORK_CHECK;"
                                     "ovi.event_type=CDN_SERVER_ERROR;})"},
            Ingested());

  // The state is kept; the wrapper is not asked again.
  wrapper_->networkState = 2;
  // The wrapper would now say 2, but with false the state 3 from the health check is returned.
  EXPECT_EQ(3, profile_->getNetworkState(false));
  EXPECT_EQ(1u, wrapperCalls_.count("getNetorkCheckState()"));

  emulator_->server().faults().Clear();
  // With the 404 answer cleared, a new health check replaces the kept state 3 by 1. Its event has
  // no error_code.
  EXPECT_EQ(1, profile_->getNetworkState(true));
  EXPECT_EQ(
      "Ingest::sendEvent(|Network Error|debug|log|error|{event.workflow=Debug;"
      "ovi.event_code=OVI_NETWORK_CHECK;ovi.event_type=CDN_SERVER_SUCCESS;})",
      Ingested().back());
  EXPECT_TRUE(Logged("NetworkState 1 "));
}

TEST_F(UserProfileTest, TheWrappersNetworkStateIsTakenUntilKnown) {
  wrapper_->networkState = 2;
  EXPECT_EQ(2, profile_->getNetworkState(false));
  wrapper_->networkState = 3;
  // The first call took 2 from the wrapper and kept it, so the wrapper's later change to 3 is not
  // seen.
  EXPECT_EQ(2, profile_->getNetworkState(false));
  EXPECT_EQ(1u, wrapperCalls_.count("getNetorkCheckState()"));
  // No event is sent when the state comes from the wrapper without a health check.
  EXPECT_TRUE(Ingested().empty());
}

}  // namespace
}  // namespace signin_test
