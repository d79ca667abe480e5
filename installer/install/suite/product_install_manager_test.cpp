/*
 * Drives ProductInstallManager with status XML, acknowledgements and user actions, then checks the
 * workflow state, the alerts and the messages sent. Time is simulated: the watchdogs wait on a
 * manual clock, and a test lets a chosen wait expire instead of sleeping. The watchdogs run on
 * threads of their own, so their effects are awaited before they are checked, while status
 * messages and actions are checked right after the call. The fixture's journal, view and sender
 * collect what happened, and several tests clear or baseline them between steps.
 */
#include "installer/install/suite/product_install_manager.h"

#include <gtest/gtest.h>

#include "installer/install/suite/suite_test_support.h"

namespace {

using namespace std::chrono_literals;
using suite_test::Eventually;
namespace msg = suite_messages;

// Both watchdogs share one clock, so the tests tell them apart by the length of the wait: 5000 ms
// for the acknowledgement and 120000 ms for the response. The two constants must stay different
// for that to work.
constexpr auto kAck = std::chrono::milliseconds(ProductInstallManager::kAckWaitMs);
constexpr auto kResponse = std::chrono::milliseconds(ProductInstallManager::kResponseWaitMs);

// The defaults are the product code and command the manager accepts in these tests; passing
// another value for either makes the message one to be rejected. The body goes in unescaped, so it
// must be well-formed XML itself.
std::string Status(const std::string& body, const std::string& sapCode = "ABCD",
                   const std::string& command = "install") {
  return "<response><sapCode>" + sapCode + "</sapCode><status><command>" + command +
         "</command>" + body + "</status></response>";
}

// The caller supplies only the buttons, since they decide whether a confirmation that names
// processes can be answered. The process list and the id C-7 are fixed, and later checks look for
// exactly these values.
std::string Conflict(const std::string& buttons) {
  return Status(
      "<status>needConfirmation</status><confirmationDetails><confirmationBody>"
      "<conflictingProcessesList>Editor, Viewer</conflictingProcessesList></confirmationBody>"
      "<confirmationID>C-7</confirmationID>" +
      buttons + "</confirmationDetails>");
}

class ProductInstallManagerTest : public suite_test::SuiteTest {
 protected:
  // The base set-up has to run first, because the manager is built on context_. The hooks are
  // filled by position, so their order must follow the fields of Hooks: close button, translation,
  // launch, clock.
  void SetUp() override {
    SuiteTest::SetUp();
    clock_ = std::make_shared<suite_test::ManualWatchdogClock>();
    manager_ = std::make_unique<ProductInstallManager>(
        *context_, sender_,
        ProductInstallManager::Hooks{
            [this](bool enabled) { journal().add(std::string("closeButton ") + (enabled ? "on" : "off")); },
            [this] { return translated_; }, [this] { journal().add("launchDesktopApp"); },
            clock_});
  }

  std::vector<std::string> alerts() { return journal().entriesStartingWith("View::showErrorAlert"); }

  // Read through the hook at the time of the call, so a test can change it after the manager
  // exists.
  bool translated_ = false;
  std::shared_ptr<suite_test::ManualWatchdogClock> clock_;
  suite_test::RecordingSender sender_;
  // Declared last so that it is destroyed first: its destructor joins the watchdog threads, which
  // may still be using the sender and the clock.
  std::unique_ptr<ProductInstallManager> manager_;
};

// Checks which messages are accepted and which fields they fill. Matching is exact: "false" clears
// cancelable but "FALSE" leaves it at 1, and the status name is "Finsihing", so correcting that
// spelling would reject the message. A confirmation naming processes needs a continue button with
// an id, whereas one without processes still parses.
TEST_F(ProductInstallManagerTest, StatusMessagesParseStrictly) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
    int32_t status;
    int32_t percent;
    int32_t errorCode;
    uint8_t cancelable;
  };
  const std::string continueButton =
      "<confirmationButtons><value>cancel</value><id>B0</id></confirmationButtons>"
      "<confirmationButtons><value>continue</value><id>B1</id></confirmationButtons>";
  const Case cases[] = {
      {"progress", Status("<status>inProgress</status><totalProgressPercent>42</totalProgressPercent>"), true, 5, 42, 0, 1},
      {"not cancelable", Status("<status>Waiting</status><cancelable>false</cancelable>"), true, 0, -1, 0, 0},
      {"cancelable in another spelling", Status("<status>Waiting</status><cancelable>FALSE</cancelable>"), true, 0, -1, 0, 1},
      {"failure with its code", Status("<status>Failed</status><errorDetails><errorCode>120</errorCode></errorDetails>"), true, 2, -1, 120, 1},
      {"status name as the suite spells it", Status("<status>Finsihing</status>"), true, 6, -1, 0, 1},
      {"corrected spelling is unknown", Status("<status>Finishing</status>"), false, -1, -1, 0, 1},
      {"another product", Status("<status>Completed</status>", "WXYZ"), false, -1, -1, 0, 1},
      {"another command", Status("<status>Completed</status>", "ABCD", "launch"), false, -1, -1, 0, 1},
      {"not XML", "status: done", false, -1, -1, 0, 1},
      {"empty", "", false, -1, -1, 0, 1},
      {"confirmation with a continue button", Conflict(continueButton), true, 8, -1, 0, 1},
      {"confirmation without a continue button", Conflict("<confirmationButtons><value>cancel</value><id>B0</id></confirmationButtons>"), false, 8, -1, 0, 1},
      {"continue button without an id", Conflict("<confirmationButtons><value>continue</value></confirmationButtons>"), false, 8, -1, 0, 1},
      {"confirmation without processes", Status("<status>needConfirmation</status>"), true, 8, -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh status for each case lets the defaults show through where a message omits a field:
    // -1 for the percentage, 0 for the error code and 1 for cancelable.
    AppsBLStatus status;
    EXPECT_EQ(c.parses, manager_->parseStatusMsg(c.text, status));
    // The fields are not compared after a rejection, so the expected values in those rows, such as
    // the 8 of a confirmation without a continue button, have no effect.
    if (!c.parses) continue;
    EXPECT_EQ(c.status, status.status);
    EXPECT_EQ(c.percent, status.totalProgressPercent);
    EXPECT_EQ(c.errorCode, status.errorCode);
    EXPECT_EQ(c.cancelable, status.cancelable);
  }
  // Parsed again after the loop, so that the stored confirmation details are known to come from
  // this message and not from whichever case ran last. B1 is the id of the continue button; the
  // cancel button's B0 comes first in the XML and must not be picked.
  AppsBLStatus status;
  ASSERT_TRUE(manager_->parseStatusMsg(Conflict(continueButton), status));
  EXPECT_EQ("Editor, Viewer", status.conflictingProcesses);
  EXPECT_EQ("C-7", manager_->confirmationID());
  EXPECT_EQ("B1", manager_->continueButtonID());
}

// An install ends on Completed, even without a percentage, or on progress of 100. A failure at 100
// must not count as finished, so the status has to be weighed along with the percentage. Ending
// moves the workflow on and deregisters once.
TEST_F(ProductInstallManagerTest, CompletedOrFullProgressEndsTheProductInstall) {
  struct Case {
    const char* name;
    std::string body;
    bool completes;
  };
  const Case cases[] = {
      {"completed", "<status>Completed</status>", true},
      {"in progress at 100", "<status>inProgress</status><totalProgressPercent>100</totalProgressPercent>", true},
      {"failed at 100", "<status>Failed</status><totalProgressPercent>100</totalProgressPercent><errorDetails><errorCode>131</errorCode></errorDetails>", false},
      {"in progress", "<status>inProgress</status><totalProgressPercent>30</totalProgressPercent>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A completing case leaves the workflow in POST_PRODUCT_INSTALL, where status is dropped, so
    // the state is put back before each case. The sender is shared by the cases, hence the
    // deregistration count taken beforehand.
    workflow().setCurrentState(INSTALLING_PRODUCT);
    const size_t deregistered = sender_.count(msg::kDeregister);
    manager_->processAppsBLMsg(1, Status(c.body));
    EXPECT_EQ(c.completes ? POST_PRODUCT_INSTALL : INSTALLING_PRODUCT, workflow().getCurrentState());
    EXPECT_EQ(deregistered + (c.completes ? 1 : 0), sender_.count(msg::kDeregister));
  }
  // Three of the four messages carry a percentage: 100, 100 and 30.
  EXPECT_EQ(3u, journal().entriesStartingWith("View::updateProductProgress").size());
  EXPECT_TRUE(alerts().empty());

  // Once the install is over, further status is dropped.
  workflow().setCurrentState(POST_PRODUCT_INSTALL);
  manager_->processAppsBLMsg(1, Status("<status>Completed</status>"));
  // Still the two deregistrations of the two completing cases.
  EXPECT_EQ(2u, sender_.count(msg::kDeregister));
}

// Sends a failure for codes from different rows of the error table and compares the alert that
// reaches the view. Codes such as 125, 127, 203 and 181 stand last in their rows, so they also
// show that the search goes past a row's first code. 405 appears twice because its message follows
// the translation hook, and 999 is in no row and falls back to the generic alert.
TEST_F(ProductInstallManagerTest, EachFailureClassShowsItsAlert) {
  struct Case {
    int32_t code;
    bool translated;
    const char* messageKey;
    const char* titleKey;
    int alertType;
    std::vector<std::string> fixes;
  };
  const Case cases[] = {
      {104, false, "ovi.error.product.invalidFile", "", ALERT_RETRY, {}},
      {108, false, "ovi.error.init.anotherMSIRunning", "ovi.error.init.anotherMSIRunning.title", ALERT_RETRY, {}},
      {125, false, "ovi.error.generic.serverUnreachable", "ovi.error.generic.serverUnreachable.title", ALERT_RETRY, {}},
      {127, false, "ovi.error.product.genericExtraction", "", ALERT_RETRY, {}},
      {118, false, "ovi.error.generic.networkUnavailable", "ovi.error.generic.networkUnavailable.title", ALERT_RETRY, {}},
      {203, false, "ovi.error.product.diskSpace", "", ALERT_RETRY, {}},
      {133, false, "ovi.error.product.diskSpace.location", "ovi.error.product.diskSpace.location.title", ALERT_RETRY, {"product.editLocationFreeSpace"}},
      {140, false, "ovi.error.product.accessPermission", "ovi.error.product.accessPermission.title", ALERT_NONE, {"product.editLocation"}},
      {181, false, "ovi.error.product.pathInvalid", "ovi.error.product.pathInvalid.title", ALERT_NONE, {"product.editLocation"}},
      {302, false, "ovi.error.product.userIneligible", "ovi.error.product.userIneligible.title", ALERT_RETRY, {}},
      {405, false, "ovi.error.product.platformIneligible.generic", "ovi.error.product.noProgress.title", ALERT_INSTALL_ORVANE, {}},
      {405, true, "ovi.error.product.platformIneligible.macarm64", "ovi.error.product.noProgress.title", ALERT_INSTALL_ORVANE, {}},
      {999, false, "ovi.error.product.generic", "", ALERT_RETRY, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    translated_ = c.translated;
    workflow().setCurrentState(INSTALLING_PRODUCT);
    workflow().setCurrentUIAction(UI_ACTION_NONE);
    // View, state and UI action are reset, but the manager's own error flag stays set from the
    // case before. A further failure must therefore show its alert even while one is pending.
    neighbours_.view->alerts.clear();
    manager_->processAppsBLMsg(1, Status("<status>Failed</status><errorDetails><errorCode>" +
                                         std::to_string(c.code) + "</errorCode></errorDetails>"));
    ASSERT_EQ(1u, neighbours_.view->alerts.size());
    const auto& alert = neighbours_.view->alerts[0];
    EXPECT_EQ(c.messageKey, alert.messageKey);
    EXPECT_EQ(c.titleKey, alert.titleKey);
    EXPECT_EQ(c.alertType, alert.alertType);
    EXPECT_EQ(c.fixes, alert.fixKeys);
    EXPECT_EQ("C" + std::to_string(c.code), workflow().getErrorCodeText());
    EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
    // An error does not leave the installing state, so a retry or later progress can still carry
    // the install on.
    EXPECT_EQ(INSTALLING_PRODUCT, workflow().getCurrentState());
    EXPECT_TRUE(manager_->isErrorOrConfirmationPending());
  }
  const ProductErrorAlert platform = ProductInstallManager::productErrorAlert(405, false);
  EXPECT_EQ("product.installInOVD", platform.additionalDescription);

  // A failure with the conflicting-process code is no error of its own.
  neighbours_.view->alerts.clear();
  // The table does have a row for 131, but its alert belongs to the needConfirmation path, which
  // also supplies the ids needed for the answer.
  manager_->processAppsBLMsg(1, Status("<status>Failed</status><errorDetails><errorCode>131</errorCode></errorDetails>"));
  EXPECT_TRUE(neighbours_.view->alerts.empty());
}

// Progress is taken as proof that the install recovered: it clears the UI action, the error text
// and the pending flag, and begins a new response wait.
TEST_F(ProductInstallManagerTest, ProgressAfterAnErrorClosesItAndRestartsTheWatchdog) {
  workflow().setCurrentState(INSTALLING_PRODUCT);
  manager_->processAppsBLMsg(1, Status("<status>Failed</status><errorDetails><errorCode>120</errorCode></errorDetails>"));
  ASSERT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());
  // Nothing has been acknowledged here, so no response wait exists yet. The one awaited at the end
  // can then only come from the progress message.
  EXPECT_EQ(0, clock_->started(kResponse));

  // A status without progress leaves the alert alone.
  manager_->processAppsBLMsg(1, Status("<status>Waiting</status>"));
  EXPECT_EQ(UI_ACTION_WAITING_FOR_USER, workflow().getCurrentUIAction());

  manager_->processAppsBLMsg(1, Status("<status>inProgress</status><totalProgressPercent>40</totalProgressPercent>"));
  EXPECT_EQ(UI_ACTION_NONE, workflow().getCurrentUIAction());
  EXPECT_EQ("", workflow().getErrorCodeText());
  EXPECT_FALSE(manager_->isErrorOrConfirmationPending());
  EXPECT_TRUE(clock_->awaitStarted(kResponse, 1));
}

// Follows a conflict from its alert to the user's answer. The first install action after it is
// sent as a confirmation with the stored button id B1 and confirmation id C-7. That uses the
// confirmation up, so the second install action goes out as an ordinary one.
TEST_F(ProductInstallManagerTest, ConflictIsConfirmedOnceThenInstallIsPlain) {
  workflow().setCurrentState(INSTALLING_PRODUCT);
  manager_->processAppsBLMsg(1, Conflict("<confirmationButtons><value>continue</value><id>B1</id></confirmationButtons>"));
  ASSERT_EQ(1u, neighbours_.view->alerts.size());
  EXPECT_EQ("ovi.error.product.conflictingProcess", neighbours_.view->alerts[0].messageKey);
  EXPECT_EQ(ALERT_CONTINUE, neighbours_.view->alerts[0].alertType);
  EXPECT_EQ("C131", workflow().getErrorCodeText());
  EXPECT_TRUE(journal().contains("closeButton on"));

  manager_->productPerformAction(IProductInstallManager::kInstall);
  manager_->productPerformAction(IProductInstallManager::kInstall);
  const auto sent = sender_.sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(msg::kConfirmAction, sent[0].first);
  for (const char* part : {"<confirmationSAPCode>ABCD</confirmationSAPCode>",
                           "<confirmationType>ConflictingProcess</confirmationType>",
                           "<confirmationVersion>1.0</confirmationVersion>",
                           "<confirmationValue>B1</confirmationValue>",
                           "<confirmationID>C-7</confirmationID>", "<command>conflict</command>",
                           "<sapCode>ABCD</sapCode>", "<version>1.0</version>"}) {
    EXPECT_NE(std::string::npos, sent[0].second.find(part)) << part;
  }
  // The loop above has found both parts, so neither search returns npos and the comparison really
  // tests that the confirmation precedes the command.
  EXPECT_LT(sent[0].second.find("confirmationID"), sent[0].second.find("<command>"));
  EXPECT_EQ(msg::kPerformAction, sent[1].first);
  EXPECT_NE(std::string::npos, sent[1].second.find("<command>install</command>"));

  // A confirmation without processes changes nothing.
  neighbours_.view->alerts.clear();
  // This message parses successfully, as the parsing test shows, so it is the handling of the
  // status that has to ignore it.
  manager_->processAppsBLMsg(1, Status("<status>needConfirmation</status>"));
  EXPECT_TRUE(neighbours_.view->alerts.empty());
}

// Retrying clears the pending error and starts the response watchdog at once, before any status
// arrives.
TEST_F(ProductInstallManagerTest, UserRetryAndCancelSendTheirActions) {
  workflow().setCurrentState(INSTALLING_PRODUCT);
  manager_->processAppsBLMsg(1, Status("<status>Failed</status><errorDetails><errorCode>121</errorCode></errorDetails>"));
  ASSERT_TRUE(manager_->isErrorOrConfirmationPending());

  manager_->productPerformAction(IProductInstallManager::kInstall);
  EXPECT_FALSE(manager_->isErrorOrConfirmationPending());
  EXPECT_TRUE(clock_->awaitStarted(kResponse, 1));

  manager_->productPerformAction(IProductInstallManager::kCancel);
  // 7 is no known action and must send nothing, which is why only two messages are expected below.
  manager_->productPerformAction(7);
  const auto sent = sender_.sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(msg::kPerformAction, sent[0].first);
  EXPECT_NE(std::string::npos, sent[0].second.find("<command>install</command>"));
  EXPECT_NE(std::string::npos, sent[1].second.find("<command>cancel</command>"));
  // The response watchdog of the retry still runs: one at a time.
  EXPECT_EQ(1, clock_->started(kResponse));
}

// The registration is sent once up front and again after each expired wait, so two expiries make
// three. The acknowledgement then ends that cycle and hands over to the response watchdog.
TEST_F(ProductInstallManagerTest, RegistrationIsResentUntilAcknowledged) {
  workflow().setCurrentState(INSTALLING_ASYNC_PRODUCT);
  manager_->registerWithAppBL();
  ASSERT_TRUE(clock_->expireWait(kAck));
  ASSERT_TRUE(clock_->expireWait(kAck));
  ASSERT_TRUE(sender_.awaitCount(msg::kRegister, 3));

  manager_->processAppsBLMsg(0, "");
  EXPECT_TRUE(clock_->awaitStarted(kResponse, 1));
  EXPECT_TRUE(clock_->awaitNoneWaiting(kAck));
  EXPECT_EQ(3u, sender_.count(msg::kRegister));
  // An upper bound, because the acknowledgement races with the watchdog: after the third
  // registration its next wait may or may not have begun, giving 2 or 3 waits.
  EXPECT_LE(clock_->started(kAck), 3);
}

// Runs the give-up path for both kinds of installer. Each pass has its own clock, sender and
// manager, so the counts start at zero, and the manager, declared after the other two, is
// destroyed before them.
TEST_F(ProductInstallManagerTest, NoAcknowledgementEndsInTheNoProgressPath) {
  for (const bool inApp : {true, false}) {
    SCOPED_TRACE(inApp);
    context_->configXml.setValue("isInAppInstaller", inApp ? "true" : "false");
    auto clock = std::make_shared<suite_test::ManualWatchdogClock>();
    suite_test::RecordingSender sender;
    journal().clear();
    ProductInstallManager manager(*context_, sender,
                                  {nullptr, nullptr, [this] { journal().add("launchDesktopApp"); }, clock});
    workflow().setCurrentState(INSTALLING_PRODUCT);
    manager.registerWithAppBL();
    // The bound is inclusive: the first 24 expiries each cause a resend, and the 25th makes the
    // manager give up. That leaves 25 registrations, the original and 24 resends.
    for (int i = 0; i <= ProductInstallManager::kMaxRegisterResends; ++i) {
      ASSERT_TRUE(clock->expireWait(kAck)) << i;
    }
    ASSERT_TRUE(Eventually([&] { return workflow().getCurrentState() != INSTALLING_PRODUCT; }));
    EXPECT_EQ(1u + ProductInstallManager::kMaxRegisterResends, sender.count(msg::kRegister));
    if (inApp) {
      EXPECT_EQ(PRODUCT_INSTALL_ERROR, workflow().getCurrentState());
      // The state changes before the alert appears, so the alert needs a wait of its own. The
      // launch is checked without one and so has to be journaled before the alert.
      ASSERT_TRUE(Eventually([&] { return !alerts().empty(); }));
      EXPECT_TRUE(journal().contains("launchDesktopApp"));
      EXPECT_EQ("View::showErrorAlert(ovi.error.product.noProgress|0|)", alerts()[0]);
    } else {
      EXPECT_EQ(POST_PRODUCT_INSTALL, workflow().getCurrentState());
      EXPECT_FALSE(journal().contains("launchDesktopApp"));
    }
  }
}

// After the acknowledgement the limit applies to silence, not to the whole install: a status opens
// a new window, and only a window that runs out deregisters and ends in the error state.
TEST_F(ProductInstallManagerTest, SilenceAfterAcknowledgementDeregistersAndGivesUp) {
  workflow().setCurrentState(INSTALLING_PRODUCT);
  manager_->registerWithAppBL();
  manager_->processAppsBLMsg(0, "");
  // Status messages restart the window.
  ASSERT_TRUE(clock_->awaitStarted(kResponse, 1));
  manager_->processAppsBLMsg(1, Status("<status>inProgress</status><totalProgressPercent>5</totalProgressPercent>"));
  ASSERT_TRUE(clock_->awaitStarted(kResponse, 2));
  EXPECT_EQ(0u, sender_.count(msg::kDeregister));

  ASSERT_TRUE(clock_->expireWait(kResponse));
  ASSERT_TRUE(sender_.awaitCount(msg::kDeregister, 1));
  ASSERT_TRUE(Eventually([&] { return !alerts().empty(); }));
  EXPECT_EQ(PRODUCT_INSTALL_ERROR, workflow().getCurrentState());
  EXPECT_TRUE(journal().contains("launchDesktopApp"));
}

// Shutdown has to wake a watchdog in the middle of its wait rather than let the wait run out.
// Afterwards a Completed status leaves the state alone and a new registration sends nothing, so
// the count stays at the one sent before.
TEST_F(ProductInstallManagerTest, ShutdownEndsWatchdogsAndIgnoresLaterMessages) {
  workflow().setCurrentState(INSTALLING_PRODUCT);
  manager_->registerWithAppBL();
  ASSERT_TRUE(clock_->awaitStarted(kAck, 1));
  manager_->shutdown();
  EXPECT_TRUE(clock_->awaitNoneWaiting(kAck));
  manager_->processAppsBLMsg(1, Status("<status>Completed</status>"));
  manager_->registerWithAppBL();
  EXPECT_EQ(INSTALLING_PRODUCT, workflow().getCurrentState());
  EXPECT_EQ(1u, sender_.count(msg::kRegister));
}

}  // namespace
