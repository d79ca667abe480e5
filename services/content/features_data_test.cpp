/*
 * Checks the rules on replies built as text, then the client against an emulated service. The
 * helpers nest: Update makes the JSON of a self-update rule, Entry wraps data in an entry, Reply
 * joins entries, and Facts gives the installer they are read for. The FeaturesDataTest cases use
 * the shared fixture to set the configuration, sign in, inject faults and look at the requests and
 * gateway calls that result.
 */
#include "services/content/features_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/fault_script.h"
#include "services/content/content_test_fixture.h"

namespace {

using services::FeatureFacts;
using services::FeatureFindings;
using services::ReadFeatureResponse;

TEST(FeatureRulesTest, RangesAdmitTheOSAsTheirBoundsSay) {
  struct Case {
    const char* range;
    const char* os;
    bool admitted;
  };
  // The pairs on one bound show the effect of its bracket: 11.0.0 passes "(-11.0.0]" with a
  // comparison of 0 and fails "(-11.0.0)" with the same 0. "[-)" has two open bounds, so it admits
  // both 1.0.0 and 99.0.0.
  const std::vector<Case> cases = {
      {"[10.15.0-)", "10.15.0", true},   {"[10.15.0-)", "10.14.9", false},
      {"[10.15.0-)", "14.1.0", true},    {"(10.15.0-)", "10.15.0", false},
      {"(-11.0.0]", "11.0.0", true},     {"(-11.0.0]", "11.0.1", false},
      {"(-11.0.0)", "11.0.0", false},    {"[-)", "1.0.0", true},
      {"[-)", "99.0.0", true},
      // 12.0 sorts before 12.0.0, so the shorter bound admits it; 13.0.0 is above 13.0.
      {"[12.0-13.0)", "12.0.0", true},   {"[12.0-13.0]", "13.0.0", false},
      {"[12.0-13.0]", "12.9.9", true},
      // Without a "-" there are no bounds.
      {"[12.0.0]", "12.0.0", false},     {"", "12.0.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.admitted, services::RangeAdmits(c.range, c.os)) << c.range << " on " << c.os;
  }
}

// CDATA lets JSON or a nested XML list reach the reader as plain text. The data must not contain
// "]]>", which would end the section early.
std::string Entry(const std::string& id, const std::string& state, const std::string& data) {
  return "<feature-entry id=\"" + id + "\" state=\"" + state + "\"><data><![CDATA[" + data +
         "]]></data></feature-entry>";
}

// The version is put in quotes here, but rules is inserted as it is and has to be a JSON value
// already.
std::string Update(const std::string& version, const std::string& rules) {
  return R"({"version":")" + version + R"(","rules":)" + rules + "}";
}

std::string Reply(const std::vector<std::string>& entries) {
  std::string xml = "<feature-response>";
  for (const std::string& entry : entries) xml += entry;
  return xml + "</feature-response>";
}

// The order follows the fields of FeatureFacts: platform key, OS version, product code, secondary
// product code.
FeatureFacts Facts(const std::string& platformKey = "osx10") {
  return {platformKey, "12.4.1", "RMPX", "LMNT"};
}

TEST(FeatureRulesTest, TheHighestAdmittedSelfUpdateVersionWinsAndTheFirstOnATie) {
  // The delimiter j is needed because the range ends in )" and would close a plain raw string
  // there.
  const std::string any = R"j({"osx10":"[1.0-)"})j";
  FeatureFindings findings;
  // 5.1.0 is kept first and 5.2.0 replaces it. The tie compares as equal and changes nothing, so
  // the id stays that of the beta entry, which also shows that the self-update id may sit inside a
  // longer one.
  ASSERT_TRUE(ReadFeatureResponse(
      Reply({Entry("com.zelvo.ovd.update", "ENABLED", Update("5.1.0", any)),
             Entry("beta.com.zelvo.ovd.update.v2", "ENABLED", Update("5.2.0", any)),
             Entry("com.zelvo.ovd.update.tie", "ENABLED", Update("5.2.0", any)),
             // Higher, but not for this OS, not enabled in the exact spelling, or not readable.
             Entry("com.zelvo.ovd.update.old-os", "ENABLED", Update("9.0.0", R"({"osx10":"[-11.0]"})")),
             Entry("com.zelvo.ovd.update.lower", "enabled", Update("9.0.0", any)),
             Entry("com.zelvo.ovd.update.broken", "ENABLED", "{not json"),
             Entry("com.zelvo.ovd.update.norules", "ENABLED", R"({"version":"9.0.0"})"),
             Entry("com.zelvo.ovd.update.empty", "ENABLED", ""),
             Entry("com.zelvo.tarvo.zov.v1.appsActions", "ENABLED", Update("9.0.0", any))}),
      Facts(), findings));
  EXPECT_EQ("5.2.0", findings.highestCompatibleSelfUpdateVersion);
  EXPECT_EQ("beta.com.zelvo.ovd.update.v2", findings.selfUpdateFeatureId);
}

TEST(FeatureRulesTest, ATranslatedProcessReadsOnlyTheArmRule) {
  const std::string reply =
      Reply({Entry("com.zelvo.ovd.update.intel", "ENABLED", Update("6.0.0", R"j({"osx10":"[-)"})j")),
             Entry("com.zelvo.ovd.update.arm", "ENABLED", Update("5.0.0", R"j({"macarm64":"[-)"})j"))});
  FeatureFindings native;
  ASSERT_TRUE(ReadFeatureResponse(reply, Facts("osx10"), native));
  EXPECT_EQ("6.0.0", native.highestCompatibleSelfUpdateVersion);
  // Fresh findings are needed: with 6.0.0 carried over from the first reading, 5.0.0 could not
  // replace it.
  FeatureFindings translated;
  ASSERT_TRUE(ReadFeatureResponse(reply, Facts("macarm64"), translated));
  EXPECT_EQ("5.0.0", translated.highestCompatibleSelfUpdateVersion);
  EXPECT_EQ("com.zelvo.ovd.update.arm", translated.selfUpdateFeatureId);
}

std::string RefProduct(const std::string& name, const std::string& parents) {
  return "<refProduct><name>" + name + "</name><parentProductList>" + parents +
         "</parentProductList></refProduct>";
}

// Everywhere matches by "*", Mine by the product code and Secondary by the secondary one.
// Elsewhere names other products, LowerCase differs in case, and the two entries with an empty
// field are skipped. The second Mine is expected because duplicates are kept.
TEST(FeatureRulesTest, ReferenceProductsWhoseParentsNameThisProductAreAdded) {
  const std::string list =
      "<refProductList>" + RefProduct("Everywhere", "ABCD{|}*") +
      RefProduct("Elsewhere", "ABCD{|}EFGH") + RefProduct("Mine", "EFGH{|}RMPX") +
      RefProduct("Secondary", "LMNT") + RefProduct("LowerCase", "rmpx") +
      RefProduct("", "*") + RefProduct("NoParents", "") + RefProduct("Mine", "*") +
      "</refProductList>";
  FeatureFindings findings;
  // The second entry's data is not XML; the reply still reads as true and the products of the
  // first entry remain.
  ASSERT_TRUE(ReadFeatureResponse(
      Reply({Entry("com.zelvo.ovi.additional.reference.products", "ENABLED", list),
             Entry("com.zelvo.ovi.additional.reference.products", "ENABLED", "not xml <")}),
      Facts(), findings));
  EXPECT_EQ((std::vector<std::string>{"Everywhere", "Mine", "Secondary", "Mine"}),
            findings.refProductList);
}

TEST(FeatureRulesTest, AReplyThatIsNotXmlIsRefused) {
  FeatureFindings findings;
  EXPECT_FALSE(ReadFeatureResponse("{\"features\": []}", Facts(), findings));
  // A reply without entries is valid and simply finds nothing.
  EXPECT_TRUE(ReadFeatureResponse("<feature-response/>", Facts(), findings));
}

class FeaturesDataTest : public content_test::ContentServicesTest {};

// One client fetches twice, before and after sign-in, so the two recorded requests differ in their
// Authorization header alone among those checked.
TEST_F(FeaturesDataTest, TheSelfUpdateVersionGoesToTheGatewayAndTheTokenOnlyAfterSignIn) {
  services::FeaturesData features;
  EXPECT_TRUE(features.fetchFeaturesData());
  EXPECT_TRUE(neighbours_.journal.contains("Gateway::setSelfUpdateVersion(7.0.0)"));
  const std::string token = AccessToken();
  SignInWithAccessToken(token);
  EXPECT_TRUE(features.fetchFeaturesData());

  const auto requests = RequestsTo(emulator::kFeaturesPath);
  // An assertion, not an expectation, because the lines below index both requests.
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("", requests[0].Header("Authorization"));
  EXPECT_EQ("Bearer " + token, requests[1].Header("Authorization"));
  for (const auto& request : requests) {
    EXPECT_EQ("OrvaneInstaller", request.Header("x-zelvo-app-id"));
    EXPECT_EQ("2.3.0.17", request.Header("x-zelvo-app-version"));
    EXPECT_EQ("application/xml", request.Header("Accept"));
  }
}

TEST_F(FeaturesDataTest, TheTokenNeverTravelsToAPlainHttpAddress) {
  SignInWithAccessToken("token-value");
  struct Case {
    std::string url;
    std::string authorization;
  };
  // The requests are only built, never sent. The token is left out for the plain http address,
  // while the https one and the emulator's own address receive it.
  const std::vector<Case> cases = {
      {"http://features.example.test/zelvo-ffc-external/core/v3/features", ""},
      {"https://features.example.test/zelvo-ffc-external/core/v3/features", "Bearer token-value"},
      {emulator_->BaseUrl() + "/features", "Bearer token-value"},
  };
  for (const Case& c : cases) {
    context_->configXml.setValue("featureServiceUrl", c.url);
    const HTTPConnectorRequest request = services::FeaturesData::FeaturesRequest();
    const auto found = request.headers.find("Authorization");
    // A missing header is compared as empty text, so the first case passes whether the header is
    // absent or empty.
    EXPECT_EQ(c.authorization, found == request.headers.end() ? "" : found->second) << c.url;
  }
}

// Covers two ways to an empty body: a status 500 from the server, and an empty service URL.
TEST_F(FeaturesDataTest, AnEmptyReplyGivesFalseAndSendsNoVersion) {
  emulator_->server().faults().AddAlways(emulator::kFeaturesPath, emulator::Fault::Status(500));
  services::FeaturesData features;
  EXPECT_FALSE(features.fetchFeaturesData());
  context_->configXml.setValue("featureServiceUrl", "");
  EXPECT_FALSE(features.fetchFeaturesData());
  // Two fetches but one request: the one with the empty URL ends before anything is sent.
  EXPECT_EQ(1u, RequestsTo(emulator::kFeaturesPath).size());
  EXPECT_TRUE(Journal("Gateway::setSelfUpdateVersion").empty());
}

}  // namespace
