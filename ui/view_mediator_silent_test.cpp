/*
 * Drives a ViewMediatorSilent over a fake host and compares the host's call journal, entry by
 * entry and in order, with the calls expected. One test covers messages going out to the peer, the
 * other commands coming in.
 */
#include "ui/view_mediator_silent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/workflow/workflow_types.h"
#include "tests/support/fake_view_mediator_host.h"

namespace {

using Entries = std::vector<std::string>;

class ViewMediatorSilentTest : public ::testing::Test {
 protected:
  ViewMediatorSilentTest() {
    auto host = std::make_unique<fakes::FakeViewMediatorHost>(journal_);
    // The mediator takes ownership of the host, so the plain pointer is kept before the move; it
    // is valid while view_ lives.
    host_ = host.get();
    view_ = std::make_unique<ViewMediatorSilent>(std::move(host));
  }

  // Declared before view_, so it is destroyed after the mediator and the host that was built on
  // it.
  fakes::CallJournal journal_;
  fakes::FakeViewMediatorHost* host_ = nullptr;
  std::unique_ptr<ViewMediatorSilent> view_;
};

TEST_F(ViewMediatorSilentTest, PageMessagesGoToThePeerToBeShownThere) {
  view_->sendMessageToView("showProxyAlert", "");
  view_->updateZOVProgress(40);
  host_->screen = MAIN_SCREEN;
  view_->showLaunchingScreen();
  // Gateway entries read name|data|flag: the progress value 40 arrives as text, and the trailing 0
  // is the false passed by sendMessageToView.
  EXPECT_EQ((Entries{"Gateway::sendMessageToOtherViewMediator(showProxyAlert||0)",
                     "Gateway::sendMessageToOtherViewMediator(updateZOVProgress|40|0)",
                     "Workflow::setCurrentScreen(14)",
                     "Gateway::sendMessageToOtherViewMediator(showLaunchingScreen||0)"}),
            journal_.entries());
}

TEST_F(ViewMediatorSilentTest, CommandsFromThePeerAreDispatchedHere) {
  view_->processMessageFromView("retryClicked", "");
  view_->processMessageFromView("welcomeContinue", "");
  EXPECT_EQ((Entries{"Workflow::setCurrentUIAction(3)",
                     "ETS::sendServiceEvent(wur-welcome-continue-clicked)",
                     "Ingest::sendEvent(wur-welcome-continue-clicked|Elevation+SSO+PII|click|"
                     "continue||{})",
                     "Gateway::InitMessageGateway()", "Workflow::setCurrentState(0x0901)"}),
            journal_.entries());
  // Nothing of a window here.
  EXPECT_EQ("", view_->getLocalizedString("ovi.common.continue"));
}

}  // namespace
