/*
 * Exercises the step engine: which process runs a state, how a pending UI action changes a step,
 * how quitting and retrying move the workflow, and how the workflow thread ends. A test sets up
 * the context and the neighbours, runs a step with Step(state, action), and reads the result from
 * the workflow's getters and from the journal of recorded calls. The table-driven tests share one
 * fixture across their rows, so the loops first reset the values that an earlier row could have
 * changed and the next row depends on.
 */
#include "installer/workflow/workflow_manager.h"

#include <gtest/gtest.h>

#include "installer/workflow/workflow_test_fixture.h"

namespace {

class WorkflowEngineTest : public WorkflowTest {};

// Three outcomes are told apart: the handler runs, the state is skipped in silence, or the
// workflow ends in FATAL_ERROR_STATE. For an admin-only state in a parent without admin rights the
// gateway decides: with 1 or 2 the state is left to the child, with 0 no process could ever run
// it, so the step turns into the fatal error.
TEST_F(WorkflowEngineTest, KindRulesDecideWhichProcessRunsAState) {
  struct Case {
    const char* name;
    int32_t state;
    bool child;
    bool admin;
    // Connection state the gateway reports: 0 with no child, 1 while the child connects, 2 once it
    // is connected.
    int gateway;
    bool runs;
    // Separates an error from a plain skip, since runs is false in both cases.
    bool fatal;
  };
  const Case cases[] = {
      {"parent-only in the parent", CHECK_FOR_PROXY, false, false, 0, true, false},
      {"parent-only in the child", CHECK_FOR_PROXY, true, true, 2, false, false},
      {"admin-only as root", DOWNLOAD_ZOV_APPLICATION_XML, false, true, 0, true, false},
      {"admin-only in the child", DOWNLOAD_ZOV_APPLICATION_XML, true, true, 2, true, false},
      {"admin-only, child connecting", DOWNLOAD_ZOV_APPLICATION_XML, false, false, 1, false, false},
      {"admin-only, child connected", DOWNLOAD_ZOV_APPLICATION_XML, false, false, 2, false, false},
      {"admin-only, no child", DOWNLOAD_ZOV_APPLICATION_XML, false, false, 0, false, true},
      {"waiting state", SHOWING_WELCOME_SCREEN, false, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal().clear();
    context_->isChildProcess = c.child;
    context_->isAdmin = c.admin;
    neighbours_.gateway->connectionState = c.gateway;
    // The engine appends this text to "OtherProcessInactive", which gives the joined detail
    // expected in the fatal row.
    neighbours_.gateway->lastFailureText = "PipeOpenFailed";
    // Cleared so that a detail left by an earlier row cannot satisfy the check.
    workflow().setErrorDetail("");
    RecordHandler(c.state);
    // A pending action is left alone by a process that does not run the state.
    Step(c.state, UI_ACTION_RETRY);
    EXPECT_EQ(c.runs,
              journal().contains("handler(" + WorkflowManager::getStateName(c.state) + ")"));
    if (c.fatal) {
      EXPECT_EQ(FATAL_ERROR_STATE, workflow().getCurrentState());
      EXPECT_EQ("OtherProcessInactivePipeOpenFailed", workflow().getErrorDetail());
      ASSERT_FALSE(view().alerts.empty());
      EXPECT_EQ("ovi.error.init.generic", view().alerts.back().messageKey);
    } else {
      EXPECT_EQ(c.state, workflow().getCurrentState());
    }
    // A skipped state must keep its retry pending, because the action belongs to the process that
    // does run the state. The waiting state is excluded: it runs no handler either, but nothing is
    // claimed here about its action.
    const bool skipped = !c.runs && !c.fatal && c.state != SHOWING_WELCOME_SCREEN;
    if (skipped) {
      EXPECT_EQ(UI_ACTION_RETRY, workflow().getCurrentUIAction());
    }
  }
}

// An action is applied before the handler is chosen, so one step can both move the state and run
// the new state's handler. A retry in CHECK_FOR_NETWORK, for example, moves to
// CHECK_FOR_PLATFORM_COMPATIBILITY and runs that handler in the same step.
TEST_F(WorkflowEngineTest, UiActionsDecideWhetherTheStepRuns) {
  struct Case {
    const char* name;
    int32_t state;
    int32_t action;
    bool handlerRuns;
    int32_t stateAfter;
    // An action that was acted on is reset to none; a held step is left waiting for the user.
    int32_t actionAfter;
  };
  // An action number the engine does not know, such as 9, is used up like UI_ACTION_NO_EFFECT and
  // does not hold the step.
  const Case cases[] = {
      {"none", SHOW_GDPR_SCREEN, UI_ACTION_NONE, true, SHOW_GDPR_SCREEN, UI_ACTION_NONE},
      {"waiting for the user", SHOW_GDPR_SCREEN, UI_ACTION_WAITING_FOR_USER, false,
       SHOW_GDPR_SCREEN, UI_ACTION_WAITING_FOR_USER},
      {"no effect", SHOW_GDPR_SCREEN, UI_ACTION_NO_EFFECT, true, SHOW_GDPR_SCREEN, UI_ACTION_NONE},
      {"unknown", SHOW_GDPR_SCREEN, 9, true, SHOW_GDPR_SCREEN, UI_ACTION_NONE},
      {"retry moves past the network check", CHECK_FOR_NETWORK, UI_ACTION_RETRY, true,
       CHECK_FOR_PLATFORM_COMPATIBILITY, UI_ACTION_NONE},
      {"retry accepts the platform", CHECK_FOR_PLATFORM_COMPATIBILITY, UI_ACTION_RETRY, true,
       CHECK_PRODUCT_SYSTEM_REQUIREMENTS, UI_ACTION_NONE},
      {"retry goes past requirements", CHECK_PRODUCT_SYSTEM_REQUIREMENTS, UI_ACTION_RETRY, true,
       SHOW_WELCOME_SCREEN, UI_ACTION_NONE},
      {"retry downloads the library again", DOWNLOADING_DORN, UI_ACTION_RETRY, true,
       DOWNLOAD_AND_LOAD_DORN, UI_ACTION_NONE},
      {"cancel asks first", SHOW_GDPR_SCREEN, UI_ACTION_CANCEL, false, SHOW_GDPR_SCREEN,
       UI_ACTION_WAITING_FOR_USER},
      {"quit", SHOW_GDPR_SCREEN, UI_ACTION_QUIT_CONFIRMED, false, TERMINATE_WUR, UI_ACTION_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal().clear();
    // These two values decide whether a cancel asks or quits at once. The cancel row expects the
    // question, so no confirmation may be showing and the error must be retryable.
    workflow().setQuitConfirmationShown(false);
    workflow().setRetryable(true);
    // Recorded for the state after the action, not the one before it. In the quit row this also
    // shows that the TERMINATE_WUR handler does not run in the step that moves there.
    RecordHandler(c.stateAfter);
    Step(c.state, c.action);
    EXPECT_EQ(c.handlerRuns,
              journal().contains("handler(" + WorkflowManager::getStateName(c.stateAfter) + ")"));
    EXPECT_EQ(c.stateAfter, workflow().getCurrentState());
    EXPECT_EQ(c.actionAfter, workflow().getCurrentUIAction());
  }
}

// Repeated passes over an unchanged, held state must leave a single state packet; otherwise
// waiting for the user would keep sending to the peer.
TEST_F(WorkflowEngineTest, HeldStepSendsTheBlockOncePerChange) {
  Step(SHOW_GDPR_SCREEN, UI_ACTION_WAITING_FOR_USER);
  workflow().executeCurrentState();
  workflow().executeCurrentState();
  EXPECT_EQ(1u, StatePackets());
}

TEST_F(WorkflowEngineTest, CancelAtTheWelcomeScreenThenDeclineThenConfirm) {
  Step(SHOWING_WELCOME_SCREEN, UI_ACTION_CANCEL);
  EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
  EXPECT_EQ(QUIT_STATUS_CONFIRMATION_SHOWN, workflow().getQuitStatus());
  EXPECT_TRUE(workflow().isQuitConfirmationShown());
  EXPECT_TRUE(journal().contains("View::showQuitConfirmation()"));

  Step(SHOWING_WELCOME_SCREEN, UI_ACTION_QUIT_DECLINED);
  EXPECT_EQ(QUIT_STATUS_DECLINED, workflow().getQuitStatus());
  // The flag has to be cleared by the decline, or the next cancel would count as a second one and
  // quit without asking.
  EXPECT_FALSE(workflow().isQuitConfirmationShown());
  EXPECT_EQ(SHOWING_WELCOME_SCREEN, workflow().getCurrentState());

  Step(SHOWING_WELCOME_SCREEN, UI_ACTION_CANCEL);
  Step(SHOWING_WELCOME_SCREEN, UI_ACTION_QUIT_CONFIRMED);
  EXPECT_EQ(QUIT_STATUS_CONFIRMED, workflow().getQuitStatus());
  // Nothing had failed before, so the quit supplies the error code. A code that is already set is
  // kept, as the 42 in the next test shows.
  EXPECT_EQ(kErrorCodeUserQuit, workflow().getErrorCode());
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_TRUE(journal().contains("ETS::sendQuitEvent()"));
  EXPECT_TRUE(journal().contains("Ingest::sendQuitEvent()"));
  EXPECT_TRUE(journal().contains("View::showStatusScreen(3)"));
}

// Any one of three conditions makes a cancel skip the question: a confirmation already on screen,
// an error that cannot be retried, or the fatal error state.
TEST_F(WorkflowEngineTest, SecondCancelAndCancelWithoutAnActionQuitAtOnce) {
  struct Case {
    const char* name;
    bool confirmationShown;
    bool retryable;
    int32_t state;
  };
  const Case cases[] = {
      {"confirmation already shown", true, true, SHOW_GDPR_SCREEN},
      {"alert without a button", false, false, SHOW_GDPR_SCREEN},
      {"fatal error", false, true, FATAL_ERROR_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workflow().setErrorCode(42);
    workflow().setQuitConfirmationShown(c.confirmationShown);
    workflow().setRetryable(c.retryable);
    Step(c.state, UI_ACTION_CANCEL);
    EXPECT_EQ(UI_ACTION_QUIT_CONFIRMED, workflow().getCurrentUIAction());
    // The cancel step only replaced the pending action with the confirmed quit; it takes this
    // second pass to carry it out.
    workflow().executeCurrentState();
    EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
    EXPECT_EQ(42, workflow().getErrorCode());
  }
}

// Quit and decline depend on the state they arrive in. A product install is told to stop with
// action 2 and the workflow terminates, while INSTALLING_ZOV only has its quit status changed. A
// decline on either sign-in screen starts the sign-in again.
TEST_F(WorkflowEngineTest, QuitDuringInstallsAndDeclineDuringSignIn) {
  Step(INSTALLING_PRODUCT, UI_ACTION_QUIT_CONFIRMED);
  EXPECT_TRUE(journal().contains("ProductInstall::productPerformAction(2)"));
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());

  // The install thread ends the desktop-application install itself.
  workflow().setErrorCode(0);
  Step(INSTALLING_ZOV, UI_ACTION_QUIT_CONFIRMED);
  EXPECT_EQ(INSTALLING_ZOV, workflow().getCurrentState());
  EXPECT_EQ(QUIT_STATUS_CONFIRMED, workflow().getQuitStatus());
  // The error code stays 0 here, unlike the plain quit that records kErrorCodeUserQuit.
  EXPECT_EQ(0, workflow().getErrorCode());

  for (int32_t signIn : {SHOWING_SIGNIN_SCREEN, SHOWING_TYPE3_SIGNIN_SCREEN}) {
    // Set to a value other than QUIT_STATUS_DECLINED, so the check below can tell that a decline
    // during sign-in leaves the quit status alone.
    workflow().setQuitStatus(QUIT_STATUS_CONFIRMATION_SHOWN);
    Step(signIn, UI_ACTION_QUIT_DECLINED);
    EXPECT_EQ(START_SIGNIN_WORKFLOW, workflow().getCurrentState());
    EXPECT_EQ(QUIT_STATUS_CONFIRMATION_SHOWN, workflow().getQuitStatus());
  }
  RecordHandler(INSTALLING_ASYNC_PRODUCT);
  Step(INSTALLING_ASYNC_PRODUCT, UI_ACTION_QUIT_DECLINED);
  EXPECT_EQ(INSTALLING_ASYNC_PRODUCT, workflow().getCurrentState());
}

// What a retry does beyond clearing the error depends on the state: it resets the lock check,
// shows the sign-in view again, reports a download retry, or passes the retry on to the product
// installer.
TEST_F(WorkflowEngineTest, RetryClearsTheShownErrorAndRetriesTheState) {
  workflow().setErrorCodeText("P42");
  workflow().setErrorDetail("detail");
  workflow().lockStatus = 2;
  RecordHandler(ACQUIRE_LOCKS);
  Step(ACQUIRE_LOCKS, UI_ACTION_RETRY);
  EXPECT_EQ("", workflow().getErrorCodeText());
  EXPECT_EQ("", workflow().getErrorDetail());
  EXPECT_FALSE(workflow().quickLockCheck);
  EXPECT_EQ(0, workflow().lockStatus);
  EXPECT_TRUE(journal().contains("View::showStatusScreen(2)"));
  EXPECT_TRUE(journal().contains(
      "Ingest::sendEvent(|Retry Clicked|debug|log||{event.pagename=NO_SCREEN;event.workflow=Debug;"
      "ovi.event_type=Bootstapper lock;ovi.workflow_state=ACQUIRE_LOCKS;})"));

  journal().clear();
  Step(SHOWING_SIGNIN_SCREEN, UI_ACTION_RETRY);
  EXPECT_TRUE(journal().contains("View::showStatusScreen(1)"));
  EXPECT_TRUE(journal().contains("View::showSignInView()"));

  journal().clear();
  // The name that ETS gives for code 206 is used in both retry events, and the progress of 37 set
  // below comes back as event.value.
  neighbours_.ets->statusNames[206] = "DORN_STATUS_DOWNLOAD_NETWORK_UNAVAILABLE";
  workflow().setErrorCode(206);
  workflow().setProgressBlock(ProgressBlock{0, 0, 37});
  Step(INSTALLING_ZOV, UI_ACTION_RETRY);
  EXPECT_EQ(QUIT_STATUS_RETRY, workflow().getQuitStatus());
  EXPECT_TRUE(
      journal().contains("ETS::sendDownloadRetryEvent(DORN_STATUS_DOWNLOAD_NETWORK_UNAVAILABLE)"));
  EXPECT_TRUE(journal().contains(
      "Ingest::sendErrorEvent(ZOVC_BOOTSTRAP_DL_RETRY|OVI Install|retry|206|download|"
      "DORN_STATUS_DOWNLOAD_NETWORK_UNAVAILABLE|0|{event.value=37;})"));

  journal().clear();
  Step(INSTALLING_PRODUCT, UI_ACTION_RETRY);
  // The product installer gets 0 for a retry, where a confirmed quit passes 2.
  EXPECT_TRUE(journal().contains("ProductInstall::productPerformAction(0)"));
}

TEST_F(WorkflowEngineTest, EnteredProxyCredentialsReachEveryUserAndThePeer) {
  context_->setProxyCredentials("proxyuser", "secret");
  // A recording handler leaves the state alone, so the state checked at the end is the one the
  // action chose.
  RecordHandler(CHECK_FOR_PLATFORM_COMPATIBILITY);
  Step(CHECK_FOR_NETWORK, UI_ACTION_PROXY_CREDENTIALS_ENTERED);
  for (const char* entry :
       {"View::setProxyCredentials(proxyuser|secret)", "ETS::setProxyCredentials(proxyuser|secret)",
        "Ingest::setProxyCredentials(proxyuser|secret)", "UserProfile::setProxyCredentials()",
        "Gateway::sendProxyData()"}) {
    EXPECT_TRUE(journal().contains(entry)) << entry;
  }
  EXPECT_EQ(CHECK_FOR_PLATFORM_COMPATIBILITY, workflow().getCurrentState());
}

// Setting a screen stamps the context with the clock's time. Screen and state numbers without a
// name give an empty string.
TEST_F(WorkflowEngineTest, ScreensRecordTheirTime) {
  neighbours_.clock->seconds = 1234;
  workflow().setCurrentScreen(GDPR_SCREEN);
  EXPECT_EQ(1234, context_->screenShownTime);
  EXPECT_EQ("GDPR_SCREEN", WorkflowManager::getScreenName(workflow().getCurrentScreen()));
  EXPECT_EQ("", WorkflowManager::getScreenName(16));
  EXPECT_EQ("", WorkflowManager::getStateName(0x1000));
}

// The first handler sets the error code and moves to TERMINATE_WUR, whose handler raises the
// shutdown flag that lets the thread's loop end. The wait then returns the error code, and the
// state is read only after it, when the thread no longer changes it.
TEST_F(WorkflowEngineTest, WorkflowThreadRunsStepsUntilShutdown) {
  context_->isTestWorkflow = true;
  workflow().setStateHandler(SHOW_WELCOME_SCREEN, [this] {
    workflow().setErrorCode(42);
    workflow().setCurrentState(TERMINATE_WUR);
  });
  workflow().setStateHandler(TERMINATE_WUR, [this] { context_->isShuttingDown = true; });
  ASSERT_TRUE(workflow().StartWorkflow());
  // A second start leaves the running workflow alone.
  EXPECT_TRUE(workflow().StartWorkflow());
  EXPECT_EQ(42, workflow().waitForWorkflowThread());
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  // The clock adds up the pauses asked of it, so this shows that the loop sleeps and does not
  // spin.
  EXPECT_GE(neighbours_.clock->sleptMilliseconds, 100);
}

}  // namespace
