/*
 * Drives the survey client against an emulated content service and checks which requests reached
 * the service and which calls reached the page, the onboarding client and analytics. The calls are
 * read back as text lines from a shared journal, the posted answers from the emulator's records.
 * Questionnaire requests and answer posts finish on their own time, so the tests poll for a state,
 * an event or a record before they check results, or let the manager's destructor wait for the
 * post. Render and click reports need no started survey, so several tests call those handlers on a
 * fresh manager.
 */
#include "services/content/survey_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/fault_script.h"
#include "services/content/content_test_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using services::SurveyManager;
using testing_support::WaitFor;

// Compared for equality with a whole journal line, so the newline between the JSON and the closing
// parenthesis matters: it belongs to the text handed to the page.
constexpr char kErrorForm[] = "View::loadSurvey({\"data\":{},\"error\":\"true\"}\n)";

class SurveyTest : public content_test::ContentServicesTest {
 protected:
  static std::string QuestionnairePath() {
    return std::string(emulator::kQuestionnairePrefix) + "/RMPX";
  }
  // The prefix matches any view call, so an empty list shows that the page was given nothing,
  // neither a questionnaire nor the error form.
  std::vector<std::string> ViewCalls() { return Journal("View::"); }
  std::vector<std::string> Events() { return Journal("Ingest::sendEvent("); }
  std::vector<emulator::PostedAnswers> Answers() { return emulator_->records().answers(); }
  // A fatal assertion leaves only the function it stands in: after a time-out the test is marked
  // failed, but its body carries on after this call.
  void WaitForState(const SurveyManager& survey, int state) {
    ASSERT_TRUE(WaitFor([&] { return survey.surveyState() == state; })) << state;
  }
};

// The second startSurvey comes straight after the first and must not send again, hence the single
// request. Reaching kOnScreen does not prove that the response event has been journaled, so the
// test waits for that separately before it reads the journal.
TEST_F(SurveyTest, TheQuestionnaireIsRequestedOnceAndHandedToThePage) {
  SurveyManager survey;
  // Complete means that nobody has to wait for the survey, not that it was shown: these tests
  // expect true when idle, failed or done, and false while the questionnaire is on screen.
  EXPECT_TRUE(survey.isSurveyComplete());
  survey.startSurvey();
  survey.startSurvey();
  WaitForState(survey, SurveyManager::kOnScreen);
  ASSERT_TRUE(WaitFor([&] { return !Events().empty(); }));
  EXPECT_FALSE(survey.isSurveyComplete());
  const auto requests = RequestsUnder(emulator::kQuestionnairePrefix);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(QuestionnairePath(), requests[0].path);
  EXPECT_EQ("OrvaneInstaller_v1_0", requests[0].Header("x-api-key"));
  EXPECT_EQ("CONTEXT-GUID", requests[0].Header("x-context-guid"));
  EXPECT_EQ("12.4.1:64", emulator_test::QueryValue(requests[0].target, "osVersion"));
  const std::vector<std::string> calls = ViewCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_TRUE(calls[0].starts_with("View::loadSurvey({\"data\":{\"intentCategory\":\"learn\",\"questions\":")) << calls[0];
  EXPECT_TRUE(calls[0].ends_with("\"error\":\"false\"}\n)")) << calls[0];
  EXPECT_TRUE(Events()[0].starts_with("Ingest::sendEvent(|UserSignals|api|response|"));
}

// The report's data field is itself JSON kept as a string. Parsing the report removes one level of
// escaping, so {\"role\":\"Student\"} is posted as the body {"role":"Student"}.
TEST_F(SurveyTest, AQuestionThenTheEndPostsThatAnswerOnce) {
  const std::string token = AccessToken();
  // Signing in comes first because the answers post takes its bearer token from the signed-in
  // session.
  SignInWithAccessToken(token);
  {
    SurveyManager survey;
    survey.handleSurveyRendered(
        R"({"type":"question","intentCategory":"role","data":"{\"role\":\"Student\"}"})");
    survey.endSurvey();
    survey.endSurvey();
    EXPECT_EQ(SurveyManager::kDone, survey.surveyState());
  }
  // The destructor waited for the post.
  ASSERT_EQ(1u, Answers().size());
  EXPECT_EQ("RMPX", Answers()[0].context);
  EXPECT_EQ(R"({"role":"Student"})", Answers()[0].body);
  const auto posted = RequestsUnder(emulator::kAnswersPrefix);
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ("Bearer " + token, posted[0].Header("Authorization"));
  EXPECT_EQ("application/json", posted[0].Header("Content-Type"));
  EXPECT_EQ("", posted[0].Header("x-context-guid"));
  const std::vector<std::string> events = Events();
  // The render event comes before endSurvey is called, so it is first; the post's response event
  // is second. A question's render event carries the category but leaves out the answer text.
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("Ingest::sendEvent(|role|render|preferences||{})", events[0]);
  EXPECT_TRUE(events[1].starts_with("Ingest::sendEvent(|UserSignals|api|response|"));
  EXPECT_TRUE(events[1].ends_with("|{})")) << events[1];
}

// A summary both posts the answers and moves the state to kDone, which stops the later endSurvey
// and the second summary from posting. Rendering is still reported after that: both summaries give
// an event, with the data as its fourth field and without the intent category.
TEST_F(SurveyTest, ASummaryEndsTheSurveyAndALaterOpenPostsNothing) {
  SurveyManager survey;
  survey.startSurvey();
  WaitForState(survey, SurveyManager::kOnScreen);
  survey.handleSurveyRendered(R"({"type":"summary","intentCategory":"x","data":"answers-1"})");
  EXPECT_EQ(SurveyManager::kDone, survey.surveyState());
  EXPECT_TRUE(survey.isSurveyComplete());
  survey.endSurvey();
  survey.handleSurveyRendered(R"({"type":"summary","data":""})");
  ASSERT_TRUE(WaitFor([&] { return Answers().size() == 1; }));
  EXPECT_EQ("answers-1", Answers()[0].body);
  EXPECT_TRUE(neighbours_.journal.contains(
      "Ingest::sendEvent(|UserSignals:Summary|render|component|answers-1|{})"));
  EXPECT_TRUE(neighbours_.journal.contains(
      "Ingest::sendEvent(|UserSignals:Summary|render|component||{})"));
}

// The page sets kDone itself here, before the summary arrives. The answers stored from the
// question then stay unsent, because neither the summary nor endSurvey posts once the state is
// kDone.
TEST_F(SurveyTest, AllQuestionsAnsweredEndsTheSurveyWithoutAPost) {
  SurveyManager survey;
  survey.handleSurveyRendered(R"({"type":"question","intentCategory":"role","data":"kept"})");
  survey.setSurveyState(SurveyManager::kDone);
  survey.handleSurveyRendered(R"({"type":"summary","data":"kept"})");
  survey.endSurvey();
  EXPECT_TRUE(RequestsUnder(emulator::kAnswersPrefix).empty());
}

// Both cases fail with status 500 and differ only in the body: "broken" is passed on as the
// description, while an empty body is replaced by a fixed text.
TEST_F(SurveyTest, AFailedQuestionnaireGivesThePageTheErrorForm) {
  struct Case {
    emulator::Fault fault;
    std::string params;
  };
  const std::vector<Case> cases = {
      {emulator::Fault::Status(500, {}, "broken"),
       "{errorCode=500;errorDesription=broken;errorType=Response failed;}"},
      {emulator::Fault::Status(500),
       "{errorCode=500;errorDesription=UIS get response Empty;errorType=Response failed;}"},
  };
  for (const Case& c : cases) {
    // The journal outlives the loop pass; without clearing it the wait below would be satisfied by
    // the previous case's event.
    neighbours_.journal.clear();
    emulator_->server().faults().AddAlways(QuestionnairePath(), c.fault);
    SurveyManager survey;
    survey.startSurvey();
    // The state and the view calls are checked without a further wait, so this relies on the event
    // being sent after both.
    ASSERT_TRUE(WaitFor([&] { return !Events().empty(); })) << c.params;
    EXPECT_EQ(SurveyManager::kFailed, survey.surveyState());
    EXPECT_TRUE(survey.isSurveyComplete());
    EXPECT_EQ(std::vector<std::string>{kErrorForm}, ViewCalls());
    EXPECT_TRUE(Events()[0].ends_with("|" + c.params + ")")) << Events()[0];
  }
}

// The same kind of failure that gives the page an error form elsewhere leads to the onboarding
// here, and the view is not called at all.
TEST_F(SurveyTest, AnInAppInstallerShowsTheOnboardingInstead) {
  MakeContext(true);
  emulator_->server().faults().AddAlways(QuestionnairePath(), emulator::Fault::Status(503));
  SurveyManager survey;
  survey.startSurvey();
  ASSERT_TRUE(WaitFor([&] { return !Events().empty(); }));
  EXPECT_TRUE(neighbours_.journal.contains("Onboarding::showOnboarding()"));
  EXPECT_TRUE(ViewCalls().empty());
}

// The reply is released only after the scope ends, so the destructor has to cancel the request
// rather than wait for its answer. The cancelled request must leave no trace in the view or in
// analytics.
TEST_F(SurveyTest, DestroyingTheManagerCancelsTheQuestionnaire) {
  const auto held = Hold(emulator::kQuestionnairePrefix, 200, "{}");
  {
    SurveyManager survey;
    survey.startSurvey();
    ASSERT_TRUE(WaitFor([&] { return held->arrived() == 1; }));
  }
  held->Release();
  EXPECT_TRUE(ViewCalls().empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(SurveyTest, DestroyingTheManagerWaitsForTheAnswersInFlight) {
  const auto held = Hold(emulator::kAnswersPrefix, 200, "{}");
  // The destructor blocks until the post is answered, so the release has to come from a second
  // thread; on this thread it could only run after the wait it is meant to end.
  std::thread releaser([&held] {
    WaitFor([&held] { return held->arrived() == 1; });
    held->Release();
  });
  {
    SurveyManager survey;
    survey.handleSurveyRendered(R"({"type":"question","intentCategory":"c","data":"a"})");
    survey.endSurvey();
  }
  // The thread uses held by reference, so it is joined before held is read or destroyed.
  releaser.join();
  EXPECT_EQ(1, held->arrived());
  const std::vector<std::string> events = Events();
  ASSERT_EQ(2u, events.size());
  EXPECT_TRUE(events[1].starts_with("Ingest::sendEvent(|UserSignals|api|response|")) << events[1];
}

// Skipped becomes skip and Answered becomes continue, while back and unknown types keep their own
// text. The data is dropped for skip and back and kept for the others. A report without data, or
// one that is not JSON, gives no event.
TEST_F(SurveyTest, PageActionsBecomeClickEvents) {
  SurveyManager survey;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"Skipped","intentCategory":"c","data":"d"})", "(|c|click|skip||{})"},
      {R"({"type":"Answered","intentCategory":"c","data":"d"})", "(|c|click|continue|d|{})"},
      {R"({"type":"back","intentCategory":"c","data":"d"})", "(|c|click|back||{})"},
      {R"({"type":"something-else","intentCategory":"c","data":"d"})",
       "(|c|click|something-else|d|{})"},
      {R"({"type":"answered","intentCategory":"c"})", ""},
      {"not json", ""},
  };
  for (const auto& [report, event] : cases) {
    neighbours_.journal.clear();
    survey.handleSurveyAction(report);
    // An empty expected string stands for no event at all, not for an event with empty fields.
    EXPECT_EQ(event.empty() ? std::vector<std::string>{}
                            : std::vector<std::string>{"Ingest::sendEvent" + event},
              Events())
        << report;
  }
}

}  // namespace
