// The catalogue, feature, home-content, analytics and log-upload services, by HTTP alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/services_test_fixture.h"

namespace emulator_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using ContentServicesTest = ServicesTest;

TEST_F(ContentServicesTest, CatalogueAnswersTheProductsOfTheAskedSapCode) {
  emulator::ServicesConfiguration services = emulator::DefaultServicesConfiguration();
  // A second product beside the default one makes the filter visible; with only one, a service
  // that ignored the query would give the same answer.
  services.products.push_back({.sapCode = "KBRG", .version = "2.0", .osRanges = {"12.0-"}});
  Start(services);

  const CurlReply all = Get(emulator::kProductCataloguePath);
  const CurlReply one = Get(std::string(emulator::kProductCataloguePath) + "?sapCode=RMPX");
  const CurlReply none = Get(std::string(emulator::kProductCataloguePath) + "?sapCode=NONE");

  EXPECT_THAT(all.body, HasSubstr("sapCode=\"KBRG\""));
  EXPECT_THAT(one.body, HasSubstr("sapCode=\"RMPX\""));
  EXPECT_THAT(one.body, Not(HasSubstr("KBRG")));
  // The default product's script passes and its OS range admits any host.
  EXPECT_THAT(one.body, HasSubstr("<custom-entry key=\"compatibilityCheckScript\">"));
  EXPECT_THAT(one.body, HasSubstr("checkResult: 'success'"));
  EXPECT_THAT(one.body, HasSubstr("<range>1.0-</range>"));
  // The space after "<product" matters: without it the search would also find the "<products>"
  // element, which is there even when the list is empty.
  EXPECT_THAT(none.body, Not(HasSubstr("<product ")));
}

TEST_F(ContentServicesTest, FeaturesAnswerTheConfiguredFlagsAndRefuseABadBearer) {
  const CurlReply features = Get(emulator::kFeaturesPath);
  EXPECT_EQ(features.status, 200);
  EXPECT_THAT(features.body, HasSubstr("<feature-entry id=\"com.zelvo.ovd.update\""));

  // The token is optional but not ignored: no token and an issued one both get 200, while one the
  // emulator never issued gets 401.
  EXPECT_EQ(Get(emulator::kFeaturesPath, {"Authorization: Bearer " + AccessToken()}).status, 200);
  EXPECT_EQ(Get(emulator::kFeaturesPath, {"Authorization: Bearer forged"}).status, 401);
}

TEST_F(ContentServicesTest, OnboardingAndQuestionnaireAnswerAndTheAnswersAreStored) {
  const std::string key = std::string("x-api-key: ") + kInstallerClient;
  // The query after the context must not become part of it, or this request would not be served
  // like the plain one below.
  const CurlReply onboarding =
      Get(std::string(emulator::kOnboardingPrefix) + "/first-run?locale=en_US", {key});
  const CurlReply questionnaire =
      Get(std::string(emulator::kQuestionnairePrefix) + "/first-run", {key});
  const CurlReply answered = Post(std::string(emulator::kAnswersPrefix) + "/first-run/answers",
                                  R"({"role":"Student"})", {key, "Content-Type: application/json"});

  EXPECT_EQ(onboarding.status, 200);
  // Only the shape is checked, an array under the expected name, so the cards and questions
  // themselves can change without breaking this test.
  EXPECT_TRUE(JsonBody(onboarding)["cards"].isArray());
  EXPECT_TRUE(JsonBody(questionnaire)["questions"].isArray());
  EXPECT_EQ(answered.status, 200);
  // An assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(emulator_->records().answers().size(), 1u);
  EXPECT_EQ(emulator_->records().answers()[0].context, "first-run");
  // The stored text equals the posted one character for character, which shows that the JSON is
  // not parsed and written anew.
  EXPECT_EQ(emulator_->records().answers()[0].body, R"({"role":"Student"})");

  // The three refusals have different causes: no key gets 403, a context of two segments gets 404,
  // and reading answers that can only be posted gets 405. The last two send the key, so that it
  // cannot be the reason.
  EXPECT_EQ(Get(std::string(emulator::kOnboardingPrefix) + "/first-run").status, 403);
  EXPECT_EQ(Get(std::string(emulator::kOnboardingPrefix) + "/a/b", {key}).status, 404);
  EXPECT_EQ(Get(std::string(emulator::kAnswersPrefix) + "/first-run/answers", {key}).status, 405);
}

TEST_F(ContentServicesTest, LogUploadTakesOnlyAnIssuedBearerAndASizeWithinTheLimit) {
  emulator::ServicesConfiguration services = emulator::DefaultServicesConfiguration();
  // A small limit lets a body of 101 characters be the first size that is too large.
  services.logUploadLimitBytes = 100;
  Start(services);
  const std::string bearer = "Authorization: Bearer " + AccessToken();
  const std::string key = std::string("X-Api-Key: ") + kInstallerClient;

  // This post has everything right, and each one after it changes a single thing: the size, a
  // forged token, no token, no key. A wrong status therefore points at one check.
  EXPECT_EQ(Post(emulator::kLogUploadPath, "log lines", {key, bearer}).status, 200);
  EXPECT_EQ(Post(emulator::kLogUploadPath, std::string(101, 'x'), {key, bearer}).status, 413);
  EXPECT_EQ(Post(emulator::kLogUploadPath, "log", {key, "Authorization: Bearer forged"}).status,
            401);
  EXPECT_EQ(Post(emulator::kLogUploadPath, "log", {key}).status, 401);
  EXPECT_EQ(Post(emulator::kLogUploadPath, "log", {bearer}).status, 403);
  // Five posts were sent and one record is expected, so the four refused ones must leave no trace.
  ASSERT_EQ(emulator_->records().uploadedLogs().size(), 1u);
  EXPECT_EQ(emulator_->records().uploadedLogs()[0].content, "log lines");
}

TEST_F(ContentServicesTest, AnalyticsEventsAreRecordedAndAcknowledged) {
  // One post carries two events, which must end up as two records in the order they were sent.
  const CurlReply ingested =
      Post(std::string(emulator::kIngestServicePath) + "?api_key=k",
           R"({"events":[{"event.workflow":"a"},{"event.workflow":"b"}]})");
  // The key in the query is the same as before, so only the body can be the reason for the 400.
  const CurlReply notJson =
      Post(std::string(emulator::kIngestServicePath) + "?api_key=k", "events: none");
  const std::string guid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  const CurlReply tracked =
      Post(emulator::kEventTrackingServicePath,
           "<EventList><Event><eventGuid>" + guid + "</eventGuid></Event></EventList>");

  EXPECT_EQ(ingested.status, 200);
  EXPECT_EQ(notJson.status, 400);
  // Two, and not more, also shows that the post that was not JSON added nothing.
  ASSERT_EQ(emulator_->records().ingestEvents().size(), 2u);
  EXPECT_EQ(emulator_->records().ingestEvents()[1]["event.workflow"].asString(), "b");
  // The reply must name the event by the guid it was sent with, and the record below must hold the
  // same one.
  EXPECT_THAT(tracked.body, HasSubstr("eventGuid=\"" + guid + "\""));
  ASSERT_EQ(emulator_->records().trackedEvents().size(), 1u);
  EXPECT_EQ(emulator_->records().trackedEvents()[0].guid, guid);
}

}  // namespace
}  // namespace emulator_test
