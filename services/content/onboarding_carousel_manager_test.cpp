/*
 * Runs the carousel client against an emulated content service and compares what reaches the page,
 * the analytics and the server with exact texts. View and analytics calls land in a shared
 * journal, which the helpers of the fixture filter by prefix. Replies arrive on another thread, so
 * a test polls with WaitFor before it asserts on a state or a call. Where the order of show and
 * reply matters, the reply is either held back until released or waited for first; one test leaves
 * the order open on purpose.
 */
#include "services/content/onboarding_carousel_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/fault_script.h"
#include "services/content/content_test_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using services::OnboardingCarouselManager;
using testing_support::WaitFor;

constexpr char kContent[] = R"({"cards":[{"id":"one"}]})";
// The service's body becomes "data", and "error" is the text "false", not a JSON boolean. The
// newline before the bracket belongs to the message.
constexpr char kLoaded[] = "View::loadOnboarding({\"data\":{\"cards\":[{\"id\":\"one\"}]},\"error\":\"false\"}\n)";
// The error form keeps both members: "data" is an empty object and not left out.
constexpr char kLoadedError[] = "View::loadOnboarding({\"data\":{},\"error\":\"true\"}\n)";
constexpr char kSpinner[] = "View::showOnboardingSpinner()";

class OnboardingTest : public content_test::ContentServicesTest {
 protected:
  static std::string ContentPath() { return std::string(emulator::kOnboardingPrefix) + "/RMPX"; }
  std::vector<std::string> ViewCalls() { return Journal("View::"); }
  std::vector<std::string> Events() { return Journal("Ingest::sendEvent("); }
};

// Holding the reply pins the order: the show comes while the request is out, so the spinner is the
// sole view call until Release.
TEST_F(OnboardingTest, AShowBeforeTheReplyGetsTheSpinnerThenTheCarousel) {
  const auto held = Hold(emulator::kOnboardingPrefix, 200, kContent);
  OnboardingCarouselManager manager;
  manager.fetchOnboardingContent();
  ASSERT_TRUE(WaitFor([&] { return held->arrived() == 1; }));
  manager.showOnboarding();
  EXPECT_EQ(OnboardingCarouselManager::kRequesting, manager.onboardingState());
  EXPECT_EQ(std::vector<std::string>{kSpinner}, ViewCalls());
  held->Release();
  ASSERT_TRUE(WaitFor([&] { return manager.onboardingState() == OnboardingCarouselManager::kShown; }));
  // A second wait is needed because the state moves to kShown under the lock and the view is
  // called after that lock is released. A test that looked at the journal right after the state
  // change could still find one call.
  ASSERT_TRUE(WaitFor([&] { return ViewCalls().size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{kSpinner, kLoaded}), ViewCalls());
  ASSERT_EQ(1u, Events().size());
  // The elapsed time stands between these two parts and differs from run to run, so the start and
  // the end are checked separately.
  EXPECT_TRUE(Events()[0].starts_with("Ingest::sendEvent(|Onboarding|api|response|")) << Events()[0];
  EXPECT_TRUE(Events()[0].ends_with("|{})")) << Events()[0];

  const auto requests = RequestsUnder(emulator::kOnboardingPrefix);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(ContentPath(), requests[0].path);
  EXPECT_EQ("OrvaneInstaller_v1_0", requests[0].Header("x-api-key"));
  EXPECT_EQ("CONTEXT-GUID", requests[0].Header("x-context-guid"));
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"locale", "en_US"}, {"productVersion", "2.3.0.17"}, {"osVersion", "12.4.1:64"},
           {"platform", "mac"}}) {
    EXPECT_EQ(value, emulator_test::QueryValue(requests[0].target, name)) << name;
  }
}

// The opposite order: the reply is in before the page asks. The repeated fetch must not send a
// second request, and the repeated show must not load the carousel again.
TEST_F(OnboardingTest, AReplyFirstIsLoadedAtTheShowAndOnlyOnce) {
  OnboardingCarouselManager manager;
  manager.fetchOnboardingContent();
  manager.fetchOnboardingContent();
  // Nobody has asked for the carousel yet, so the reply is kept and the view stays untouched.
  ASSERT_TRUE(WaitFor([&] { return manager.onboardingState() == OnboardingCarouselManager::kReplyKept; }));
  EXPECT_TRUE(ViewCalls().empty());
  manager.showOnboarding();
  manager.showOnboarding();
  EXPECT_EQ(OnboardingCarouselManager::kShown, manager.onboardingState());
  EXPECT_EQ(std::vector<std::string>{"View::loadOnboarding({\"data\":{\"cards\":[{\"id\":\"welcome\","
                                     "\"text\":\"Your apps are on their way.\",\"title\":\"Welcome "
                                     "to Orvane\"},{\"id\":\"learn\",\"text\":\"Tutorials open "
                                     "from the Home screen.\",\"title\":\"Learn as you go\"}]},"
                                     "\"error\":\"false\"}\n)"},
            ViewCalls());
  EXPECT_EQ(1u, RequestsUnder(emulator::kOnboardingPrefix).size());
}

// Without a fetch beforehand, the show has to send the request as well as put up the spinner,
// which gives two view calls in all.
TEST_F(OnboardingTest, AShowWhileIdleStartsTheRequestItself) {
  OnboardingCarouselManager manager;
  manager.showOnboarding();
  ASSERT_TRUE(WaitFor([&] { return ViewCalls().size() == 2; }));
  EXPECT_EQ(kSpinner, ViewCalls()[0]);
  EXPECT_EQ(OnboardingCarouselManager::kShown, manager.onboardingState());
  EXPECT_EQ(1u, RequestsUnder(emulator::kOnboardingPrefix).size());
}

// Each row pairs a reply with the state it leads to and the parameters of its event. An empty body
// fails although the status is 200, and is reported with code 0. A body that is not JSON still
// counts as a reply, so it is kept and its event has no error parameters; the page learns of the
// error at the show.
TEST_F(OnboardingTest, FailedRepliesGiveThePageTheErrorForm) {
  struct Case {
    const char* name;
    emulator::Fault fault;
    int state;
    std::string eventParams;
  };
  const std::vector<Case> cases = {
      {"404 with a body", emulator::Fault::Status(404, {}, "gone"),
       OnboardingCarouselManager::kFailed,
       "{event.error_code=404;event.error_desc=gone;event.error_type=Response failed;}"},
      {"200 empty", emulator::Fault::Status(200), OnboardingCarouselManager::kFailed,
       "{event.error_code=0;event.error_desc=;event.error_type=Response failed;}"},
      {"200 not JSON", emulator::Fault::Status(200, {}, "<html>"),
       OnboardingCarouselManager::kReplyKept, "{}"},
  };
  for (const Case& c : cases) {
    // The journal outlives the manager of a round, so the calls of the previous case have to go
    // before this one is counted.
    neighbours_.journal.clear();
    emulator_->server().faults().AddAlways(ContentPath(), c.fault);
    OnboardingCarouselManager manager;
    manager.fetchOnboardingContent();
    ASSERT_TRUE(WaitFor([&] { return manager.onboardingState() == c.state; })) << c.name;
    ASSERT_EQ(1u, Events().size()) << c.name;
    EXPECT_TRUE(Events()[0].ends_with("|" + c.eventParams + ")")) << c.name << ": " << Events()[0];
    manager.showOnboarding();
    // One call in total: with the outcome already known, the show skips the spinner.
    EXPECT_EQ(std::vector<std::string>{kLoadedError}, ViewCalls()) << c.name;
  }
}

// The show and the reply run on different threads with no fixed order. Repeating the round gives
// both orders a chance to occur; the outcome must be one load either way.
TEST_F(OnboardingTest, AShowRacingTheReplyLoadsTheCarouselExactlyOnce) {
  // Counts loads alone, since a round may or may not contain a spinner.
  const auto loads = [this] {
    const std::vector<std::string> calls = ViewCalls();
    return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("View::loadOnboarding(");
    });
  };
  for (int round = 0; round < 40; ++round) {
    neighbours_.journal.clear();
    {
      OnboardingCarouselManager manager;
      manager.fetchOnboardingContent();
      std::thread page([&manager] { manager.showOnboarding(); });
      page.join();
      // Waits for at least one load, not exactly one, so that a double load shows up in the count
      // below and not as a timeout.
      ASSERT_TRUE(WaitFor([&] { return loads() > 0; })) << round;
      // Destruction waits for a completion still running.
    }
    // Counted once the manager is gone, when no completion can add another load.
    EXPECT_EQ(1, loads()) << round;
    // A spinner, when there is one, comes before the carousel.
    EXPECT_TRUE(ViewCalls().back().starts_with("View::loadOnboarding(")) << round;
  }
}

// The reply is released after the manager's scope has ended. The spinner from the show remains the
// one view call, and the cancelled request leaves no event.
TEST_F(OnboardingTest, DestroyingTheManagerWithARequestInFlightCallsNothing) {
  const auto held = Hold(emulator::kOnboardingPrefix, 200, kContent);
  {
    OnboardingCarouselManager manager;
    manager.showOnboarding();
    ASSERT_TRUE(WaitFor([&] { return held->arrived() == 1; }));
  }
  held->Release();
  EXPECT_EQ(std::vector<std::string>{kSpinner}, ViewCalls());
  EXPECT_TRUE(Events().empty());
}

TEST_F(OnboardingTest, PageReportsBecomeOnboardingEvents) {
  OnboardingCarouselManager manager;
  // Pairs of a page report and the event expected from it. Member names match in any case, as
  // "TYPE" shows. A card without a sequence still sends ui.sequence, empty, while the error
  // parameters appear only when the report has them. An unknown type and a text that is not JSON
  // give no event.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"screen","view_type":"carousel"})",
       "Ingest::sendEvent(|Onboarding|render|screen||{ui.view_type=carousel;})"},
      {R"({"TYPE":"card","value":"welcome","sequence":"1"})",
       "Ingest::sendEvent(|Onboarding|render|card|welcome|{ui.sequence=1;})"},
      {R"({"type":"card","value":"v","errorCode":"7","errorType":"t","errorDesc":"d"})",
       "Ingest::sendEvent(|Onboarding|render|card|v|{event.error_code=7;event.error_desc=d;"
       "event.error_type=t;ui.sequence=;})"},
      {R"({"type":"other"})", ""},
      {"not json", ""},
  };
  for (const auto& [report, event] : cases) {
    neighbours_.journal.clear();
    manager.handleOnboardingRendered(report);
    // An empty expected text stands for no event at all, not for an event with an empty text.
    EXPECT_EQ(event.empty() ? std::vector<std::string>{} : std::vector<std::string>{event},
              Events())
        << report;
  }
  neighbours_.journal.clear();
  // An action fills the first field with the page's context_guid, which stays empty for renders,
  // and sends the absent count as an empty parameter.
  manager.handleOnboardingAction(
      R"({"context_guid":"g","type":"click","subType":"next","value":"2","sequence":"3"})");
  EXPECT_EQ(std::vector<std::string>{"Ingest::sendEvent(g|Onboarding|click|next|2|"
                                     "{event.count=;ui.sequence=3;})"},
            Events());
}

}  // namespace
