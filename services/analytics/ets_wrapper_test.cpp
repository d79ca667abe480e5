/*
 * Calls the installer's event-tracking wrapper as the installer would and examines the events that
 * reached the emulated service. Most tests send through the wrapper, collect the results with
 * etsEvents() and compare codes, parameter names and values, where position matters as much as
 * content. Context, workflow, profile and clock come from the fixture, so a test changes those to
 * change what the next event says. The wrapper remembers which milestones have begun, so the order
 * of the calls within a test is part of its set-up.
 */
#include "services/analytics/ets_wrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/workflow/workflow_types.h"
#include "services/analytics/wrapper_test_fixture.h"

namespace services {
namespace {

using analytics_test::ETSEventRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ETSWrapperTest : public analytics_test::WrapperTest {
 protected:
  // The fractions are there to show truncation: 42.9 must arrive as "42", and 1.6 times eight,
  // 12.8, as "12". Fields not assigned here are zero.
  static DornProgressEvent Progress() {
    DornProgressEvent event{};
    event.downloadCompleteBeforeCancel = 42.9f;
    event.upgradeButtonClickTime = 7;
    event.downloadRate = 1.6f;
    event.downloadDetail = "connection reset";
    return event;
  }
};

// The session parameters come first, then the event's own eventType, then what the back end adds.
// countryCode and Organization_IDs are missing from the list because the profile is still empty,
// and empty values of these two are left out.
TEST_F(ETSWrapperTest, EveryEventCarriesTheSessionParametersInOrder) {
  ets().setInstallMode("ESD");
  ets().setInstalledVersion("6.0.0");
  context_->setSelfUpdateVersion("7.0.0");
  ets().sendServiceEvent("wur-launch");

  const auto events = etsEvents();
  ASSERT_EQ(1u, events.size());
  const ETSEventRecord& event = events[0];
  EXPECT_EQ("ZOVC_SERVICE", event.code);
  EXPECT_EQ("NULL_SUB_CODE", event.subCode);
  EXPECT_EQ("", event.userGuid);
  EXPECT_THAT(event.names(),
              ElementsAre("OS", "Product_ID", "ZOVC_Install_Mode", "ZOVC_WUR_Version",
                          "ZOVC_Version_Downloading", "ZOVC_Version_On_Machine", "OSBit",
                          "ZOVC_OSBitness", "wurSessionID", "webContext", "source", "wurWorkflowID",
                          "wurInstallerWorkflowID", "OSVersion", "OS_Lang", "edtWorkflow",
                          "eventType", "TimeStamp", "event.guid", "event.dts_end"));
  const std::pair<const char*, std::string> expected[] = {
      {"OS", "mac"},
      {"Product_ID", "ZOVC"},
      {"ZOVC_Install_Mode", "ESD"},
      {"ZOVC_WUR_Version", "2.3.0.17"},
      {"ZOVC_Version_Downloading", "7.0.0"},
      {"ZOVC_Version_On_Machine", "6.0.0"},
      {"OSBit", "64"},
      {"ZOVC_OSBitness", "64"},
      {"wurSessionID", "session-1"},
      {"source", "NEV"},
      {"wurWorkflowID", kBootstrapperId},
      {"OSVersion", "12.4.1"},
      {"OS_Lang", "fr_FR"},
      {"edtWorkflow", "false"},
      {"eventType", "wur-launch"},
  };
  // Streams the parameter's name so that a failure tells which entry of the table differed.
  for (const auto& [name, value] : expected) EXPECT_EQ(value, event[name]) << name;
  // The installer's own id is made and kept.
  EXPECT_EQ(file_test::ReadFile(idFolder() + "/temp_ins_wur_wid"), event["wurInstallerWorkflowID"]);
}

// Sends one event at each of three stages, so each value's source can be told apart: nothing known
// about the user, then the profile, then values set on the wrapper.
TEST_F(ETSWrapperTest, TheCommandLineIdsAndTheUserComeFirst) {
  context_->workflowId = "{given}";
  context_->wurInstallerWorkflowID = "{given-installer}";
  ets().sendServiceEvent("before-sign-in");
  // Filled in only after the first event. The second event shows that an empty user or country is
  // looked up again, not remembered as empty.
  fakes::FakeUserProfile::Fields profile;
  profile.userId = "profile-user";
  profile.countryCode = "FR";
  profile.orgIds = "o1,o2";
  neighbours_.userProfile->setFields(profile);
  ets().sendServiceEvent("signed-in");
  ets().setUserGuid("child-user");
  // By now "FR" has been kept from the profile, so "DE" in the third event shows that an explicit
  // code replaces a kept one.
  ets().setCountryCode("DE");
  ets().sendServiceEvent("child-data");

  const auto events = etsEvents();
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ("{given}", events[0]["wurWorkflowID"]);
  EXPECT_EQ("{given-installer}", events[0]["wurInstallerWorkflowID"]);
  EXPECT_EQ("", events[0].userGuid);
  // Absent, not present with an empty value; has() tells the two apart.
  EXPECT_FALSE(events[0].has("countryCode"));
  EXPECT_FALSE(events[0].has("event.user_guid"));
  EXPECT_EQ("profile-user", events[1].userGuid);
  EXPECT_EQ("FR", events[1]["countryCode"]);
  EXPECT_EQ("o1,o2", events[1]["Organization_IDs"]);
  EXPECT_EQ("profile-user", events[1]["event.user_guid"]);
  EXPECT_EQ("child-user", events[2].userGuid);
  EXPECT_EQ("DE", events[2]["countryCode"]);
}

TEST_F(ETSWrapperTest, MilestonesAreSentOnlyAfterTheirStart) {
  const DornProgressEvent progress = Progress();
  // These four calls come before either start and must leave no trace: no event is sent, and none
  // is held back to be sent later.
  ets().sendDownloadEndEvent(progress);
  ets().sendDownloadRetryEvent("P201");
  ets().sendInstallEndEvent();
  ets().sendInstallFatalErrorEvent("DORN_STATUS_ERROR");
  ets().sendDownloadStartEvent();
  ets().sendDownloadRetryEvent("P206");
  ets().sendDownloadEndEvent(progress);
  ets().sendInstallStartEvent();
  // The install has started, which closes the window for retries, so P207 is dropped although P206
  // was sent.
  ets().sendDownloadRetryEvent("P207");
  ets().sendInstallEndEvent();

  const auto events = etsEvents();
  std::vector<std::string> codes;
  for (const auto& event : events) codes.push_back(event.code);
  EXPECT_THAT(codes, ElementsAre("ZOVC_BOOTSTRAP_DL_START", "ZOVC_BOOTSTRAP_DL_RETRY",
                                 "ZOVC_BOOTSTRAP_DL_END", "ZOVC_BOOTSTRAP_INSTALL_START",
                                 "ZOVC_BOOTSTRAP_INSTALL_END"));
  // Three retries were attempted with different codes, so the value shows which of them got
  // through.
  EXPECT_EQ("P206", events[1]["Error_Code"]);
  const std::pair<const char*, const char*> details[] = {
      {"ZOVC_DL_Complete_BefCancel", "42"},
      {"ZOVC_Install_Upgrade_BtnClickTime", "7"},
      {"Tarvo_DownloadRate", "12"},
      {"Error_Subcode_Download_Detail", "connection reset"},
  };
  for (const auto& [name, value] : details) EXPECT_EQ(value, events[2][name]) << name;
  // The download start has no progress event and its code is not one that carries details.
  EXPECT_FALSE(events[0].has("Tarvo_DownloadRate"));
}

TEST_F(ETSWrapperTest, AFatalDownloadErrorNamesItsSubErrorUnlessThereIsNone) {
  ets().sendDownloadStartEvent();
  const DornProgressEvent progress = Progress();
  // The first two values both mean that there is no sub-error; only the third should produce
  // Error_SubCode. With the start event in front, the three errors are events 1 to 3.
  for (const char* subError : {"", "ERROR_NONE", "ERROR_HTTP_FAILURE"}) {
    ets().sendDownloadFatalErrorEvent("DORN_STATUS_DOWNLOAD_ERROR", subError, false, progress);
  }
  const auto events = etsEvents();
  ASSERT_EQ(4u, events.size());
  EXPECT_FALSE(events[1].has("Error_SubCode"));
  EXPECT_FALSE(events[2].has("Error_SubCode"));
  EXPECT_EQ("ERROR_HTTP_FAILURE", events[3]["Error_SubCode"]);
  EXPECT_EQ("DORN_STATUS_DOWNLOAD_ERROR", events[3]["Error_Code"]);
  EXPECT_EQ("0", events[3]["ZOVC_ELEVATION_TIME"]);
  // The install helper is not connected in this test; a connected one would give "YES".
  EXPECT_EQ("PRE_ELEVATION", events[3]["ZOVC_ELEVATION_ACTION"]);
  EXPECT_EQ("FALSE", events[3]["ZOVC_TypeCancel"]);
  EXPECT_EQ("connection reset", events[3]["Error_Subcode_Download_Detail"]);
}

// Looks at the posted requests straight after the call. If the event were only queued, the sender
// thread might not have posted it yet.
TEST_F(ETSWrapperTest, ACancelledDownloadsErrorLeavesBeforeTheCallReturns) {
  ets().sendDownloadStartEvent();
  ets().sendDownloadFatalErrorEvent("DORN_STATUS_DOWNLOAD_CANCELED", "", true, Progress());
  bool posted = false;
  // Searches by code instead of position, because the start event was queued and may or may not
  // have been posted by this time.
  for (const auto& request : postedToEventTracking()) {
    const ETSEventRecord event = analytics_test::ReadETSEvent(request.body);
    if (event.code == "ZOVC_BOOTSTRAP_DL_FATAL_ERROR") {
      posted = true;
      EXPECT_EQ("TRUE", event["ZOVC_TypeCancel"]);
    }
  }
  EXPECT_TRUE(posted);
}

// Each second call must add nothing. The carousel flags belong to the wrapper, but the proxy-mode
// flag belongs to the process, so another test in the same process that sends this event would
// affect the result here.
TEST_F(ETSWrapperTest, TheProxyModeAndCarouselEventsGoOutOnce) {
  ets().sendProxyModeEvent();
  ets().sendProxyModeEvent();
  ets().sendCarouselLoadEvent(1);
  ets().sendCarouselLoadEvent(1);
  ets().sendCarouselLoadEvent(0);
  ets().sendCarouselLoadEvent(0);
  EXPECT_THAT(etsEventNames(),
              ElementsAre("wur-proxy-mode", "wur-carousel-load-start", "wur-carousel-load-end"));
}

TEST_F(ETSWrapperTest, ConsentSendsTheServiceEventThenTheConsentCode) {
  // Each call gives two events with the same parameters, the service event first. A non-zero
  // second argument selects the "already accepted" pair and zero the other.
  ets().sendPIIConsentEvent({{"a", "1"}}, 1);
  ets().sendPIIConsentEvent({{"a", "2"}}, 0);
  const auto events = etsEvents();
  ASSERT_EQ(4u, events.size());
  // Codes are compared exactly, including the space that ends the last one.
  const std::pair<const char*, const char*> expected[] = {
      {"ZOVC_SERVICE", "wur-pii-already-accepted"},
      {"DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED", "wur-pii-already-accepted"},
      {"ZOVC_SERVICE", "wur-pii-notice-continue"},
      {"DATA_COLLECTION_CONSENT_ACCEPTED ", "wur-pii-notice-continue"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i].first, events[i].code) << i;
    EXPECT_EQ(expected[i].second, events[i]["eventType"]) << i;
  }
  // The caller's own parameters also reach the second event of a pair, not just the added
  // eventType.
  EXPECT_EQ("2", events[3]["a"]);
}

TEST_F(ETSWrapperTest, AQuitCarriesProgressOnlyOnTheMainScreen) {
  // Minimum minutes, maximum minutes and progress, in that order, as the expectations for the
  // first event show.
  workflow().setProgressBlock({3, 5, 40});
  workflow().setErrorCodeText("P201");
  workflow().setCurrentScreen(MAIN_SCREEN);
  // Moves the clock after the screen was shown, so the elapsed time is exactly 12.
  neighbours_.clock->seconds += 12;
  ets().sendQuitEvent();
  workflow().setCurrentScreen(GDPR_SCREEN);
  // Cleared so that the second event also covers the missing error code; the progress block stays
  // set, which shows that the screen alone keeps progress out.
  workflow().setErrorCodeText("");
  ets().sendQuitEvent();

  const auto events = etsEvents();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("wur-quit-clicked", events[0]["eventType"]);
  EXPECT_EQ("3", events[0]["minutes-left-min"]);
  EXPECT_EQ("5", events[0]["minutes-left-max"]);
  EXPECT_EQ("40", events[0]["progress-while-quit"]);
  EXPECT_EQ("P201", events[0]["error-code-while-quit"]);
  EXPECT_EQ(WorkflowManager::getScreenName(MAIN_SCREEN), events[0]["screen-while-quit"]);
  EXPECT_EQ("12", events[0]["screen-time-elapsed"]);
  EXPECT_EQ(WorkflowManager::getStateName(workflow().getCurrentState()),
            events[0]["current-workflow-state"]);
  for (const char* name :
       {"minutes-left-min", "minutes-left-max", "progress-while-quit", "error-code-while-quit"}) {
    EXPECT_FALSE(events[1].has(name)) << name;
  }
  EXPECT_EQ(WorkflowManager::getScreenName(GDPR_SCREEN), events[1]["screen-while-quit"]);
}

TEST_F(ETSWrapperTest, TheInstallEndCarriesTheLibrarysStatusParameters) {
  // Holds three cases: a plain pair, a value whose &amp; must be decoded to a bare ampersand, and
  // a param without a name, which is kept with an empty name.
  ets().setInstallStatusText(
      "<install_result><ets_params><param name=\"dorn.phase\">copy</param>"
      "<param name=\"dorn.url\">https://a/?x=1&amp;y=2</param><param>no name</param>"
      "</ets_params></install_result>");
  ets().sendInstallStartEvent();
  ets().sendInstallEndEvent();
  // Replaces the earlier status with text that is not XML. The fatal error event must still go
  // out, only without status parameters.
  ets().setInstallStatusText("not xml");
  ets().sendInstallFatalErrorEvent("DORN_STATUS_ERROR");

  const auto events = etsEvents();
  ASSERT_EQ(3u, events.size());
  // The status was already set when the install start was sent, so its absence here comes from the
  // event's code.
  EXPECT_FALSE(events[0].has("dorn.phase"));
  const auto names = events[1].names();
  const auto phase = std::find(names.begin(), names.end(), "dorn.phase");
  // Fatal, because the lines below step forward from this position and may not do so from the end.
  ASSERT_NE(names.end(), phase);
  // After the organisation ids, before the OS version.
  EXPECT_EQ("dorn.url", *(phase + 1));
  // The param without a name keeps its place between its neighbours.
  EXPECT_EQ("", *(phase + 2));
  EXPECT_EQ("OSVersion", *(phase + 3));
  EXPECT_EQ("copy", events[1]["dorn.phase"]);
  EXPECT_EQ("https://a/?x=1&y=2", events[1]["dorn.url"]);
  EXPECT_FALSE(events[2].has("dorn.phase"));
  EXPECT_EQ("DORN_STATUS_ERROR", events[2]["Error_Code"]);
}

TEST_F(ETSWrapperTest, NamesComeFromTheStatusAndDownloadErrorTables) {
  std::string name;
  ASSERT_TRUE(ets().findDornStatusName(215, name));
  EXPECT_EQ("DORN_STATUS_DOWNLOAD_CANCELED", name);
  // 6 is not in the status table and, below, 201 is not in the download table. The second matters
  // because 201 is a known status, so the two tables must not be mixed.
  EXPECT_FALSE(ets().findDornStatusName(6, name));
  ASSERT_TRUE(ets().findDownloadErrorName(-40, name));
  EXPECT_EQ("ERROR_HTTP_FAILURE", name);
  EXPECT_FALSE(ets().findDownloadErrorName(201, name));
  // A download's sub-error: the engine's name, else the status name, else the number.
  EXPECT_EQ("ERROR_HTTP_FAILURE", workflow().getDownloadSubErrorName(-40));
  EXPECT_EQ("DORN_STATUS_DOWNLOAD_ERROR", workflow().getDownloadSubErrorName(201));
  // -41 lies between two known download errors, -45 and -40, but only exact codes have names, so
  // the number itself is returned.
  EXPECT_EQ("-41", workflow().getDownloadSubErrorName(-41));
}

// Tries one event of each route after the end: a plain service event, a milestone, a synchronous
// error and a quit.
TEST_F(ETSWrapperTest, AfterShutdownEventsAreDroppedAndNothingStartsAgain) {
  ets().sendServiceEvent("before");
  ets().shutdown();
  ets().sendServiceEvent("after");
  // Dropped, yet it still marks the download as started. The fatal error that follows therefore
  // passes its milestone check and is stopped only because the analytics have ended.
  ets().sendDownloadStartEvent();
  ets().sendDownloadFatalErrorEvent("DORN_STATUS_DOWNLOAD_CANCELED", "", true, Progress());
  ets().sendQuitEvent();
  EXPECT_THAT(etsEventNames(), ElementsAre("before"));
}

}  // namespace
}  // namespace services
