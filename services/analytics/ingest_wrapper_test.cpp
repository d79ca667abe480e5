/*
 * Checks what the Ingest wrapper posts, as a server would receive it. Most tests set up the
 * fixture's configuration, workflow or neighbours, call initialize, send events and then compare
 * the JSON that ingestEvents returns; the others look at commonFields or at a params map that the
 * wrapper filled in. Setup comes before the send it should affect, and reading the events is left
 * until the last send is done. Event counts are asserted before indexing, so a lost event ends the
 * test instead of reading past the list.
 */
#include "services/analytics/ingest_wrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/workflow/workflow_types.h"
#include "services/analytics/wrapper_test_fixture.h"
#include "tests/support/wait_for.h"

namespace services {
namespace {

using ::testing::ElementsAre;

class IngestWrapperTest : public analytics_test::WrapperTest {
 protected:
  // The value of `name` in an event, "(none)" when it lacks it.
  static std::string Field(const Json::Value& event, const char* name) {
    // The membership test keeps an absent field apart from an empty one: a const lookup of a
    // missing name yields a null value, whose text is also "". The quit test relies on this,
    // expecting a subcategory that is present but empty beside a value that is absent.
    return event.isMember(name) ? event[name].asString() : "(none)";
  }
};

TEST_F(IngestWrapperTest, EventsCarryTheCommonFields) {
  context_->configXml.setValue("productName", "Orvane");
  context_->configXml.setValue("visitor_guid", "visitor-1");
  ingest().initialize(false);
  ingest().sendEvent("wur-launch", "Boot Strap", "click", "binary", "parent", {});

  const auto events = ingestEvents();
  ASSERT_EQ(1u, events.size());
  const Json::Value& event = events[0];
  // The first rows are the arguments of sendEvent in order; the rest come from the common fields.
  // The platform version appears in two forms: cut to 12.4 inside the user agent, and in full with
  // the bitness, 12.4.1:64, in source.os_version. A "(none)" row demands that the field is
  // missing, not that it is empty.
  const std::pair<const char*, std::string> expected[] = {
      {"event.context_guid", "wur-launch"},
      {"event.subcategory", "Boot Strap"},
      {"event.type", "click"},
      {"event.subtype", "binary"},
      {"event.value", "parent"},
      {"event.workflow", "Bootstrap"},
      {"event.category", "DESKTOP"},
      {"event.offline", "false"},
      {"event.language", "fr_FR"},
      {"event.user_agent", "Orvane/2.3.0.17/Mac-12.4"},
      {"event.device_guid", kBootstrapperId},
      {"event.session_guid", "session-1"},
      {"event.visitor_guid", "visitor-1"},
      {"env.com.name", "OV Installer"},
      {"env.fw.name", "fresh"},
      {"content.id", "ZOVC"},
      {"content.name", "Orvane"},
      {"consumer.client_id", "RMPX"},
      {"consumer.name", "Zelvo Orvane"},
      {"source.name", "OV Installer"},
      {"source.platform", "Mac-x86:64"},
      {"source.version", "2.3.0.17"},
      {"source.os_version", "12.4.1:64"},
      {"context.init", "true"},
      {"ui.view_type", "ui"},
      {"ovi.wur_version", "2.3.0.17"},
      // The sender fills in what the wrapper leaves out.
      {"exp.campaign_id", "(none)"},
      {"event.user_guid", "(none)"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(value, Field(event, name)) << name;
  // Not to be confused with event.context_guid, which holds the first argument of sendEvent; this
  // one has to match the configuration's own guid, so it is compared with that instead of a
  // literal.
  EXPECT_EQ(context_->configXml.getContextGuid(), Field(event, "context.guid"));
  EXPECT_EQ("ovinstaller-service", postedToIngest()[0].Header("x-api-key"));
}

TEST_F(IngestWrapperTest, TheProcessorNameArrivesFromItsThread) {
  ingest().initialize(false);
  // The name is written by the wrapper's own thread, which may still be running when initialize
  // returns, so the test polls for it. Each poll gets a fresh copy of the map, so the [] lookup
  // that follows cannot add an entry to the wrapper's fields.
  ASSERT_TRUE(
      testing_support::WaitFor([&] { return ingest().commonFields().count("source.device") > 0; }));
  EXPECT_EQ("Test CPU @ 3.00GHz", ingest().commonFields()["source.device"]);
}

TEST_F(IngestWrapperTest, UserFieldsJoinOnceKnownAndStay) {
  context_->configXml.setValue("ingestApiKey", "another-key");
  ingest().initialize(false);
  ingest().sendEvent("", "Internal", "status", "before", "", {});
  fakes::FakeUserProfile::Fields profile;
  profile.userId = "user-1";
  profile.orgIds = "o1";
  profile.serviceLevel = "level";
  profile.serviceCode = "code";
  profile.countryCode = "FR";
  // The profile changes after initialize and no user setter of the wrapper is called, so the
  // second event shows that the wrapper reads the profile again by itself.
  neighbours_.userProfile->setFields(profile);
  context_->setSelfUpdateVersion("7.0.0");
  ingest().setInstalledVersion("6.0.0");
  ingest().sendEvent("", "Internal", "status", "signed-in", "", {});
  // Emptying the profile must not erase what is known, since empty values are not written over a
  // common field. The country code set next has no profile value to compete with, so the third
  // event carries DE where the second had FR.
  neighbours_.userProfile->setFields({});
  ingest().setCountryCode("DE");
  ingest().sendEvent("", "Internal", "status", "later", "", {});

  const auto events = ingestEvents();
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ("(none)", Field(events[0], "event.user_guid"));
  EXPECT_EQ("(none)", Field(events[0], "ovi.countryCode"));
  // Starts at 1 because the first event went out before the profile and versions were set; the
  // third must repeat the values of the second although the profile is empty by then.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ("user-1", Field(events[i], "event.user_guid")) << i;
    EXPECT_EQ("o1", Field(events[i], "event.org_guid")) << i;
    EXPECT_EQ("level", Field(events[i], "user.service_level")) << i;
    EXPECT_EQ("code", Field(events[i], "user.service_code")) << i;
    EXPECT_EQ("7.0.0", Field(events[i], "env.com.version")) << i;
    EXPECT_EQ("7.0.0", Field(events[i], "consumer.version")) << i;
    EXPECT_EQ("7.0.0", Field(events[i], "content.author")) << i;
    EXPECT_EQ("6.0.0", Field(events[i], "ovi.current_version")) << i;
  }
  EXPECT_EQ("FR", Field(events[1], "ovi.countryCode"));
  EXPECT_EQ("DE", Field(events[2], "ovi.countryCode"));
  for (const auto& request : postedToIngest()) {
    EXPECT_EQ("/ingest/?api_key=another-key", request.target);
  }
}

TEST_F(IngestWrapperTest, TheCommonFieldsWinExceptTheEventsWorkflow) {
  ingest().initialize(false);
  // Two params clash with fields the wrapper sets and lose: ui.view_type stays "ui", and
  // event.subtype stays "log" from the argument. event.workflow is the exception and becomes "X",
  // while "extra" clashes with nothing and passes through. The empty context and value arguments
  // lead to absent fields, not empty ones.
  ingest().sendEvent("", "Internal", "debug", "log", "",
                     {{"ui.view_type", "browser"},
                      {"event.workflow", "X"},
                      {"extra", "1"},
                      {"event.subtype", "ignored"}});
  const auto events = ingestEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("ui", Field(events[0], "ui.view_type"));
  EXPECT_EQ("X", Field(events[0], "event.workflow"));
  EXPECT_EQ("1", Field(events[0], "extra"));
  EXPECT_EQ("log", Field(events[0], "event.subtype"));
  EXPECT_EQ("(none)", Field(events[0], "event.context_guid"));
  EXPECT_EQ("(none)", Field(events[0], "event.value"));
}

TEST_F(IngestWrapperTest, AnErrorEventJoinsTheSecondCodeOnlyToAFirst) {
  ingest().initialize(false);
  // A second code of 0 is left off, giving "201"; a non-zero one is joined with a bar, giving
  // "201|5". With a first code of 0 there is no event.error_code at all, even though the second is
  // 5, but the event still goes out with its type and description.
  const std::pair<int32_t, int32_t> codes[] = {{201, 0}, {201, 5}, {0, 5}};
  for (const auto& [code, second] : codes) {
    ingest().sendErrorEvent("ZOVC_BOOTSTRAP_DL_FATAL_ERROR", "OVI Install", "error", code,
                            "download", "DORN_STATUS_DOWNLOAD_ERROR", second, {});
  }
  const auto events = ingestEvents();
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ("201", Field(events[0], "event.error_code"));
  EXPECT_EQ("201|5", Field(events[1], "event.error_code"));
  EXPECT_EQ("(none)", Field(events[2], "event.error_code"));
  EXPECT_EQ("error", Field(events[2], "event.type"));
  EXPECT_EQ("download", Field(events[2], "event.error_type"));
  EXPECT_EQ("DORN_STATUS_DOWNLOAD_ERROR", Field(events[2], "event.error_desc"));
}

TEST_F(IngestWrapperTest, ErrorFieldsComeFromTheWorkflowsErrorCodeText) {
  struct Case {
    const char* codeText;
    const char* code;
    const char* type;
  };
  // A leading P or C is stripped and selects "dorn" or "ovim" only when a non-zero number follows,
  // so "P201" gives code 201. Other text is kept whole with type "nev": a zero (P0), another
  // letter (K5), no digits (P) or trailing letters (P2x).
  const Case cases[] = {{"P201", "201", "dorn"}, {"C12", "12", "ovim"}, {"P0", "P0", "nev"},
                        {"K5", "K5", "nev"},     {"P", "P", "nev"},     {"P2x", "P2x", "nev"}};
  for (const Case& c : cases) {
    workflow().setErrorCodeText(c.codeText);
    workflow().setErrorDetail("detail");
    // A new map for each case, so that a value left by the previous one cannot satisfy the checks.
    AnalyticsParams params;
    ingest().addErrorParams(params);
    EXPECT_EQ(c.code, params["event.error_code"]) << c.codeText;
    EXPECT_EQ(c.type, params["event.error_type"]) << c.codeText;
    EXPECT_EQ("detail", params["ovi.sub_error_code"]) << c.codeText;
  }
  // With neither a code text nor a detail, nothing may be added, not even empty fields.
  workflow().setErrorCodeText("");
  workflow().setErrorDetail("");
  AnalyticsParams none;
  ingest().addErrorParams(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(IngestWrapperTest, AQuitNamesThePartOfTheInstallerOnScreen) {
  ingest().initialize(false);
  // The numbers surface as ovi.minutes_left_min, ovi.minutes_left_max and ovi.progress_while_quit,
  // in that order. The block stays set for the whole loop, yet the progress is expected on
  // MAIN_SCREEN alone.
  workflow().setProgressBlock({3, 5, 40});
  struct Case {
    int32_t screen;
    const char* subCategory;
    const char* value;
    const char* workflowName;
  };
  // The quit event's subcategory and getWorkflowName agree except on NO_SCREEN and
  // ELEVATION_PERMISSIONS_SCREEN, where the subcategory is empty and the workflow name is not.
  const Case cases[] = {
      {MAIN_SCREEN, "OVI Install", "(none)", "OVI Install"},
      {LUMO_SCREEN, "LUMO", "lumo", "LUMO"},
      {NO_SCREEN, "", "(none)", "Boot Strap"},
      {SURVEY_SCREEN, "Survey", "(none)", "Survey"},
      {GDPR_SCREEN, "PII", "(none)", "PII"},
      {LAUNCH_SCREEN, "OVI Install", "(none)", "OVI Install"},
      {ELEVATION_PERMISSIONS_SCREEN, "", "(none)", "Elevation+SSO+PII"},
  };
  for (const Case& c : cases) {
    workflow().setCurrentScreen(c.screen);
    EXPECT_EQ(c.workflowName, ingest().getWorkflowName()) << c.screen;
    ingest().sendQuitEvent();
  }
  // The screen is set before the clock moves, so the elapsed screen time is exactly the 9 seconds
  // added. LAUNCH_SCREEN gave "OVI Install" in the table; with update mode on, the same screen
  // must give "OVI Update".
  workflow().setCurrentScreen(LAUNCH_SCREEN);
  neighbours_.clock->seconds += 9;
  ingest().setUpdateMode(true);
  ingest().sendQuitEvent();

  const auto events = ingestEvents();
  ASSERT_EQ(std::size(cases) + 1, events.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Json::Value& event = events[i];
    EXPECT_EQ("wur-quit-clicked", Field(event, "event.context_guid")) << i;
    EXPECT_EQ(cases[i].subCategory, Field(event, "event.subcategory")) << i;
    EXPECT_EQ(cases[i].value, Field(event, "event.value")) << i;
    EXPECT_EQ("click", Field(event, "event.type")) << i;
    EXPECT_EQ("quit", Field(event, "event.subtype")) << i;
    EXPECT_EQ(WorkflowManager::getScreenName(cases[i].screen), Field(event, "event.pagename")) << i;
    EXPECT_EQ(cases[i].screen == MAIN_SCREEN ? "40" : "(none)",
              Field(event, "ovi.progress_while_quit"))
        << i;
  }
  EXPECT_EQ("3", Field(events[0], "ovi.minutes_left_min"));
  EXPECT_EQ("5", Field(events[0], "ovi.minutes_left_max"));
  EXPECT_EQ("OVI Update", Field(events.back(), "event.subcategory"));
  EXPECT_EQ("9", Field(events.back(), "ovi.screen_time_elapsed"));
  EXPECT_EQ(WorkflowManager::getStateName(workflow().getCurrentState()),
            Field(events.back(), "ovi.workflow_state"));
}

TEST_F(IngestWrapperTest, TheSignInViewTellsSingleSignOnAndSocialSignInApart) {
  // The context is initialized here because the test needs its view mediator, which is checked
  // before use.
  ASSERT_TRUE(context_->initialize(0, nullptr));
  IViewMediator* view = context_->viewMediator();
  ASSERT_NE(nullptr, view);
  ingest().initialize(false);
  workflow().setCurrentScreen(LUMO_SCREEN);
  view->setSocialSignIn(true);
  ingest().sendQuitEvent();
  // Social sign-in stays on, so this shows that single sign-on takes precedence: the subcategory
  // turns from LUMO to SSO and the "social-lumo" value disappears.
  view->setShowSSOInfo(true);
  EXPECT_EQ("SSO", ingest().getWorkflowName());
  ingest().sendQuitEvent();

  const auto events = ingestEvents();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("LUMO", Field(events[0], "event.subcategory"));
  EXPECT_EQ("social-lumo", Field(events[0], "event.value"));
  EXPECT_EQ("SSO", Field(events[1], "event.subcategory"));
  EXPECT_EQ("(none)", Field(events[1], "event.value"));
}

TEST_F(IngestWrapperTest, TheComponentNameFollowsTheConfigurationThenTheEDTWorkflow) {
  struct Case {
    const char* comName;
    const char* component;
    bool esd;
    const char* initially;
    const char* withEDT;
  };
  // A configured contextComName wins, with ":OVI" appended, even for an ESD layout; then comes
  // "ESD", then the component, then the default "OV Installer". The EDT workflow replaces each of
  // these except "ESD", which the second row keeps.
  const Case cases[] = {
      {"abc", "", true, "abc:OVI", "EDT"},
      {"", "comp", true, "ESD", "ESD"},
      {"", "comp", false, "comp", "EDT"},
      {"", "", false, "OV Installer", "EDT"},
  };
  for (const Case& c : cases) {
    context_->configXml.setValue("contextComName", c.comName);
    context_->configXml.setValue("component", c.component);
    // Undoes the "true" that the previous row left in the shared context, so the initial name is
    // not already "EDT".
    context_->setIsEDTWorkflow("false");
    IngestWrapper wrapper;
    wrapper.initialize(c.esd);
    EXPECT_EQ(c.initially, wrapper.commonFields()["env.com.name"]) << c.comName << c.component;
    context_->setIsEDTWorkflow("true");
    // The flag changed in the context, not through the wrapper; sending an event gives the wrapper
    // occasion to refresh its common fields before they are read.
    wrapper.sendEvent("", "Internal", "status", "edt", "", {});
    EXPECT_EQ(c.withEDT, wrapper.commonFields()["env.com.name"]) << c.comName << c.component;
    // Joins this wrapper's processor-name thread before the next row creates a wrapper with its
    // own.
    wrapper.shutdown();
  }
}

TEST_F(IngestWrapperTest, StatusDataBecomeOviFields) {
  AnalyticsParams params{{"ovi.phase", "old"}};
  // Each param element becomes a field named "ovi." plus its name: phase replaces the "old"
  // already in the map, and code is added with its escaped angle brackets decoded. Text that does
  // not parse as XML leaves the map as it was.
  ingest().addDORNStatusData(
      "<install_result><ets_params><param name=\"phase\">copy</param>"
      "<param name=\"code\">&lt;42&gt;</param></ets_params></install_result>",
      params);
  EXPECT_EQ((AnalyticsParams{{"ovi.phase", "copy"}, {"ovi.code", "<42>"}}), params);
  AnalyticsParams unchanged{{"a", "1"}};
  ingest().addDORNStatusData("not xml", unchanged);
  EXPECT_EQ((AnalyticsParams{{"a", "1"}}), unchanged);
}

TEST_F(IngestWrapperTest, AfterShutdownEventsAreDroppedAndNothingStartsAgain) {
  ingest().initialize(false);
  ingest().sendEvent("before", "Boot Strap", "check", "x", "", {});
  ingest().shutdown();
  // A wrapper that has ended does not start again, so this call must have no effect and the two
  // sends after it are dropped. The event queued before shutdown still has to arrive, which shows
  // that shutdown drains the queue.
  ingest().initialize(false);
  ingest().sendEvent("after", "Boot Strap", "check", "x", "", {});
  ingest().sendQuitEvent();
  const auto events = ingestEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("before", Field(events[0], "event.context_guid"));
}

}  // namespace
}  // namespace services
