/*
 * Checks how errors reach the user, the state block and analytics, using a fake view that collects
 * alerts and a journal that records calls to the neighbours. Most tests set the machine's
 * condition on a fake, report an error through the workflow, and compare the alert with what the
 * block holds afterwards. The silent tests also capture standard output, because the result line
 * is printed there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/workflow/workflow_error_table.h"
#include "installer/workflow/workflow_test_fixture.h"

namespace {

using Fixes = std::vector<std::string>;

class ErrorReportingTest : public WorkflowTest {};

// Sends the codes through one workflow object, so the block carries over from case to case.
// Message and title are listed without the common prefix, which the comparison adds.
TEST_F(ErrorReportingTest, EachCodeShowsItsKeysAndCode) {
  struct Case {
    int32_t code;
    bool retryable;
    std::string message;
    std::string title;
    Fixes fixes;
    std::string shownCode;  // in the alert, without the letter
    std::string storedCode;
  };
  // The order matters at the end: 21 is shown without a code and leaves the stored text alone, so
  // it still reads "P999" from the case before. Codes 1 and 81 get their table rows here because
  // the temporary folders are usable; 212 is not retryable, which keeps it from becoming the proxy
  // prompt.
  const Case cases[] = {
      {1, false, "init.generic", "info.generic.title", {}, "1", "P1"},
      {4, true, "download.failedZKV", "", {}, "4", "P4"},
      {72, false, "download.failedZKV", "", {}, "72", "P72"},
      {22, false, "init.caseSensitiveVolume", "", {}, "22", "P22"},
      {23, false, "install.lowDiskSpace", "", {}, "23", "P23"},
      {24, false, "install.adminPrivilege", "", {}, "24", "P24"},
      {25, false, "install.invalidArchitecture.mac", "product.noProgress.title", {}, "25", "P25"},
      {47, false, "install.fileAccess", "", {}, "47", "P47"},
      {49,
       false,
       "install.fileExtraction",
       "info.generic.title",
       {"disableAntivirus", "quitAndRestart"},
       "49",
       "P49"},
      {43, false, "install.fileCopy", "", {}, "43", "P43"},
      {44, false, "install.fileCreate", "", {}, "44", "P44"},
      {61, false, "install.fileBackup", "info.generic.title", {}, "61", "P61"},
      {71, false, "init.networkPath", "", {}, "71", "P71"},
      {81,
       true,
       "init.anotherInstallerRunning",
       "anotherInstallerRunning.title",
       {"mac.openActivityMonitor", "restartMachine"},
       "81",
       "P81"},
      {83, false, "install.qrmRunning", "", {}, "83", "P83"},
      {85, false, "install.notifierRunning", "", {}, "85", "P85"},
      {86, false, "install.ovdRunning", "", {}, "86", "P86"},
      {87,
       false,
       "init.anotherMSIRunning",
       "init.anotherMSIRunning.title",
       {"mac.openActivityMonitor", "restartMachine"},
       "87",
       "P87"},
      {88, false, "install.browserPluginLoaded", "", {}, "88", "P88"},
      {201, true, "install.downloadStatus", "info.generic.title", {}, "201", "P201"},
      {202, false, "download.extraction", "", {}, "202", "P202"},
      {214, false, "download.failedZKV", "", {}, "214", "P214"},
      {204, false, "download.fileAccess", "", {}, "204", "P204"},
      {205, false, "download.validation", "", {}, "205", "P205"},
      {207, false, "download.serverUnresponsive", "", {}, "207", "P207"},
      {208, false, "download.lowDiskSpace", "", {}, "208", "P208"},
      {209, false, "download.permision", "", {}, "209", "P209"},
      {213, false, "download.generic", "", {}, "213", "P213"},
      {212, false, "download.proxy", "", {}, "212", "P212"},
      {999, true, "generic", "", {}, "999", "P999"},
      {21, false, "init.compatibility.generic", "", {}, "", "P999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Cleared for each case, so that the count of one proves that a single alert came from this
    // code.
    view().alerts.clear();
    workflow().handleError(c.code, c.retryable);
    ASSERT_EQ(1u, view().alerts.size());
    const auto& alert = view().alerts.front();
    EXPECT_EQ("ovi.error." + c.message, alert.messageKey);
    EXPECT_EQ(c.title.empty() ? "" : "ovi.error." + c.title, alert.titleKey);
    EXPECT_EQ(c.fixes, alert.fixKeys);
    EXPECT_EQ(c.retryable ? ALERT_RETRY : ALERT_NONE, alert.alertType);
    EXPECT_EQ(c.shownCode, alert.codeText);
    // After an alert only the shown text keeps the code.
    EXPECT_EQ(c.storedCode, workflow().getErrorCodeText());
    EXPECT_EQ(0, workflow().getErrorCode());
    // The flag is derived from the alert type: a retry alert sets it, an alert without a button
    // clears it.
    EXPECT_EQ(c.retryable, workflow().isRetryable());
    EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
  }
}

TEST_F(ErrorReportingTest, NetworkErrorKeysComeFromAFreshCheck) {
  struct Case {
    int networkState;
    std::string message;
    Fixes fixes;
  };
  // State 1 stands for a usable network and 4 is treated like it: both blame the server. State 3
  // is one of the remaining states, which blame the network.
  const Case cases[] = {
      {1, "ovi.error.generic.serverUnreachable", {"checkFirewall", "disableAntivirus"}},
      {4, "ovi.error.generic.serverUnreachable", {"checkFirewall", "disableAntivirus"}},
      {3, "ovi.error.generic.networkUnavailable", {"checkNetwork"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.networkState);
    view().alerts.clear();
    journal().clear();
    neighbours_.userProfile->networkState = c.networkState;
    workflow().handleError(206, true);
    ASSERT_EQ(1u, view().alerts.size());
    EXPECT_EQ(c.message, view().alerts[0].messageKey);
    EXPECT_EQ(c.message + ".title", view().alerts[0].titleKey);
    EXPECT_EQ(c.fixes, view().alerts[0].fixKeys);
    // The journal writes the argument true as 1, so this proves that a fresh check was asked for.
    EXPECT_TRUE(journal().contains("UserProfile::getNetworkState(1)"));
  }
}

TEST_F(ErrorReportingTest, UnusableTemporaryFolderIsShownAsK702) {
  // Nothing can be made below a plain file.
  const std::string blocked = host_.folder() / "blocked";
  file_test::WriteFile(blocked, "");
  // Both locations lie below the plain file, so neither folder can be created and the
  // accessibility check fails.
  workflow().setTmpFolderLocations(TmpFolderLocations{blocked + "/tmp", blocked + "/private"});
  // Both codes lead to the same alert, whatever their own rows in the table say.
  for (int32_t code : {1, 81}) {
    SCOPED_TRACE(code);
    view().alerts.clear();
    workflow().handleError(code, false);
    ASSERT_EQ(1u, view().alerts.size());
    EXPECT_EQ("ovi.error.install.fileExtraction", view().alerts[0].messageKey);
    EXPECT_EQ((Fixes{"runDiskUtility", "restartMachine"}), view().alerts[0].fixKeys);
    EXPECT_EQ("702", view().alerts[0].codeText);
    EXPECT_EQ("K702", workflow().getErrorCodeText());
    // rfind with start position 0 can match nowhere but at the beginning, so this checks that the
    // detail starts with the private folder's part.
    EXPECT_EQ(0u, workflow().getErrorDetail().rfind("privateTmp:", 0));
    EXPECT_NE(std::string::npos, workflow().getErrorDetail().find("||tmp:"));
  }
}

// The same code without retry is an ordinary alert, covered by the case table above.
TEST_F(ErrorReportingTest, RetryableProxyErrorPromptsForCredentials) {
  workflow().handleError(212, true);
  EXPECT_TRUE(view().alerts.empty());
  EXPECT_TRUE(journal().contains("View::showProxyAlert()"));
  EXPECT_EQ(QUIT_STATUS_CONFIRMATION_SHOWN, workflow().getQuitStatus());
  // The code is still there because the prompt returns before the step that clears it for alerts.
  EXPECT_EQ(212, workflow().getErrorCode());
  EXPECT_EQ(1u, StatePackets());
}

// The wait for the user is set although nothing is shown.
TEST_F(ErrorReportingTest, CodeZeroOnlyHoldsTheWorkflow) {
  workflow().handleError(0, true);
  EXPECT_TRUE(view().alerts.empty());
  EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
}

TEST_F(ErrorReportingTest, SilentModePrintsOnceAndEnds) {
  context_->isSilent = true;
  struct Case {
    int32_t code;
    int32_t recorded;
    const char* printed;
  };
  // The order of the cases matters: the first claims the result line, so the second prints
  // nothing. Its code 0 is recorded as 1, since a failure must not end with the exit code of
  // success.
  const Case cases[] = {{42, 42, "Installation failed with error code: 42\n"},
                        // The run has said how it ended: a later error changes only the code.
                        {0, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The previous round ended in the terminate state, so the state is set again to prove that
    // this error moves it.
    workflow().setCurrentState(DOWNLOADING_DORN);
    // A step may have been waiting for another installer's answer when the error came.
    workflow().setCurrentUIAction(UI_ACTION_WAITING_FOR_USER);
    testing::internal::CaptureStdout();
    workflow().handleError(c.code, false);
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
    EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
    EXPECT_EQ(c.recorded, workflow().getErrorCode());
    EXPECT_EQ(UI_ACTION_NONE, workflow().getCurrentUIAction());
  }
  // Direct calls must return early as well in a silent run, without reaching the view.
  workflow().showErrorAlert("ovi.error.generic", ALERT_RETRY, "1", "", "", "", false, {},
                            ERROR_PREFIX_INSTALLER, "");
  workflow().showConfirmationAlert("key", "title", "1", ERROR_PREFIX_INSTALLER);
  EXPECT_TRUE(view().alerts.empty());
  EXPECT_FALSE(journal().contains("View::showConfirmationAlert(key|title)"));
}

TEST_F(ErrorReportingTest, SilentErrorWhileTheLibraryInstallsLeavesTheEndToItsThread) {
  context_->isSilent = true;
  workflow().setCurrentState(INSTALLING_ZOV);
  testing::internal::CaptureStdout();
  workflow().handleError(207, false);
  // The install thread ends the step, and says so, once the library has returned.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // The code is recorded while the state stays, which lets the install thread find the error when
  // it ends the step.
  EXPECT_EQ(INSTALLING_ZOV, workflow().getCurrentState());
  EXPECT_EQ(207, workflow().getErrorCode());
  // The claim still succeeds, so handleError left the result line to that thread.
  EXPECT_TRUE(workflow().claimResultLine());
}

TEST_F(ErrorReportingTest, NetworkErrorOnSignInScreensReloadsFiveTimesFirst) {
  workflow().setCurrentState(SHOWING_SIGNIN_SCREEN);
  workflow().setCurrentScreen(LUMO_SCREEN);
  // These five calls see the counter at 0 to 4, and each one reloads the view instead of showing
  // an alert.
  for (int i = 0; i < 5; ++i) workflow().handleNetworkError("timeout");
  EXPECT_TRUE(view().alerts.empty());
  EXPECT_EQ(5u, journal().count("View::showSignInView()"));
  // Five pauses of one second each; the fake clock adds them up instead of waiting.
  EXPECT_EQ(5000, neighbours_.clock->sleptMilliseconds);
  // A silent reload returns before the event is sent.
  EXPECT_TRUE(journal().entriesStartingWith("Ingest::sendEvent(|Network Error").empty());

  // The sixth call finds the counter at 5, so it shows the alert, resets the counter and sends the
  // event.
  workflow().handleNetworkError("timeout");
  ASSERT_EQ(1u, view().alerts.size());
  EXPECT_EQ(ALERT_RETRY, view().alerts[0].alertType);
  EXPECT_EQ(0, workflow().networkRetryCount);
  // The parameters appear in key order. The error type is "success" because the network state in
  // this test is not 4.
  EXPECT_TRUE(journal().contains(
      "Ingest::sendEvent(|Network Error|debug|log|error|{event.error_desc=timeout;"
      "event.error_type=success;event.pagename=LUMO_SCREEN;event.workflow=Debug;"
      "ovi.event_code=OVI-NETWORK_ERROR;ovi.event_type=P206;"
      "ovi.workflow_state=SHOWING_SIGNIN_SCREEN;})"));

  // Elsewhere the error shows at once.
  view().alerts.clear();
  // This screen is not among the sign-in screens, so there is no reload, although the counter is
  // back at zero.
  workflow().setCurrentScreen(MAIN_SCREEN);
  workflow().handleNetworkError("");
  EXPECT_EQ(1u, view().alerts.size());
}

// The first call must send nothing, so the single event found belongs to the second one. That one
// has state 4, which gives the server error type, and an empty text, which leaves the description
// key out.
TEST_F(ErrorReportingTest, NetworkErrorEventIsNotSentInNetworkState5) {
  neighbours_.userProfile->networkState = 5;
  workflow().sendNetworkErrorEvent("x");
  neighbours_.userProfile->networkState = 4;
  workflow().sendNetworkErrorEvent("");
  const auto events = journal().entriesStartingWith("Ingest::sendEvent(|Network Error");
  ASSERT_EQ(1u, events.size());
  EXPECT_NE(std::string::npos, events[0].find("event.error_type=zelvoServerError"));
  EXPECT_EQ(std::string::npos, events[0].find("event.error_desc"));
}

TEST_F(ErrorReportingTest, ConfirmationAndCompatibilityAlerts) {
  workflow().showConfirmationAlert("ovi.confirm", "ovi.confirm.title", "17", ERROR_PREFIX_PRODUCT);
  EXPECT_TRUE(journal().contains("View::showConfirmationAlert(ovi.confirm|ovi.confirm.title)"));
  // The product prefix gives the letter C where installer errors have P.
  EXPECT_EQ("C17", workflow().getErrorCodeText());
  EXPECT_TRUE(workflow().isRetryable());

  // Without a code the block gets the fixed texts; the next call has a code and must replace both
  // of them.
  workflow().showCompatibilityErrorAlert("", {"line"});
  EXPECT_EQ("CompatibilityError", workflow().getErrorCodeText());
  EXPECT_EQ("not-compatible", workflow().getErrorDetail());
  workflow().showCompatibilityErrorAlert("12", {});
  EXPECT_EQ("P12", workflow().getErrorCodeText());
  EXPECT_EQ("not-compatible-minOs", workflow().getErrorDetail());
  EXPECT_TRUE(
      journal().contains("View::showCompatibilityErrorAlert(ovi.error.product.updateRequired|"
                         "ovi.error.product.updateRequired.title|12|3)"));
  // One packet for each of the three alerts shown.
  EXPECT_EQ(3u, StatePackets());
}

// Codes just outside the table: 3 lies below 4 and is not listed, and 215 follows 214, the highest
// code in it.
TEST(WorkflowErrorTableTest, UnknownCodesShowTheGenericMessage) {
  EXPECT_EQ("ovi.error.generic", LookupWorkflowErrorKeys(3).messageKey);
  EXPECT_EQ("ovi.error.generic", LookupWorkflowErrorKeys(215).messageKey);
}

}  // namespace
