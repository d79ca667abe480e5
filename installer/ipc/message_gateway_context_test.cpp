/*
 * Runs the gateway between two real processes, each with its own application context, and checks
 * that start-up data, workflow state, proxy credentials and page messages arrive over real pipes.
 * The forked UI side creates the pipes and reports its process id where it would otherwise ask for
 * elevation; the test process then plays the root child. A second test needs no peer and compares
 * the analytics entries of each start event with the expected texts.
 */
#include "installer/ipc/message_gateway_context_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text/string_utils.h"
#include "installer/app/application_context.h"
#include "installer/ipc/message_gateway_test_support.h"
#include "installer/workflow/workflow_manager.h"
#include "tests/support/fake_context.h"
#include "tests/support/test_host.h"

namespace {

using testing_support::ForkedChild;
using namespace gateway_test;

// Two installer processes with their own application contexts, workflows and (fake) views: the
// UI process of an unprivileged user and the root child the elevation path starts for it. The
// UI side runs in a forked child that drops to another user; this test process is the root
// child.
class GatewayContextTest : public testing::Test {
 protected:
  GatewayContextTest() {
    // A fresh GUID in the pipe name keeps runs at the same time, or leftovers of an earlier run,
    // from sharing FIFOs.
    std::string guid;
    StringUtils::utilCreateGUID(guid);
    name_ = "zov-gateway-context-" + guid;
    bundle_ = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle_ + "/Contents/Resources");
  }
  ~GatewayContextTest() override {
    // The context goes before its pipes, so the FIFO files are not removed under a gateway that
    // still exists. For a test that made no FIFOs, unlink just fails and its result is ignored.
    ApplicationContext::destroyInstance();
    for (const char* end : {"_IN", "_OUT"}) unlink(("/tmp/" + name_ + end).c_str());
  }

  // The process's context, whose gateway relaunches through `relaunch`.
  ApplicationContext& MakeContext(ContextGatewayHost::Relaunch relaunch) {
    ContextComponents components = neighbours_.components(bundle_);
    // Captures the relaunch by value, because the context calls this factory later, when
    // MakeContext's parameter may be gone.
    components.messageGateway = [relaunch] {
      return std::make_unique<MessageGateway>(std::make_unique<ContextGatewayHost>(relaunch),
                                              FastTiming());
    };
    // Must come before getInstance, which builds the context from these components.
    ApplicationContext::setComponents(components);
    return *ApplicationContext::getInstance();
  }
  void Parse(ApplicationContext& context, const std::vector<std::string>& options) {
    // The first entry stands for the program's name, so one option gives an argument count of 2.
    std::vector<const char*> argv{"Install"};
    for (const std::string& option : options) argv.push_back(option.c_str());
    context.commandLineParser.parseCommandLine(static_cast<int>(argv.size()), argv.data());
  }

  // Each failing step has its own number, 1 to 5, which reaches the test through ui.Wait(): 3
  // means that the gateway did not start, 4 that it did not connect in time, 5 that the child's
  // answer did not come.
  int RunUIProcess(ForkedChild& channel) {
    if (!DropToOtherUser()) return 1;
    // Stands in for the elevation prompt. The gateway calls it after creating the FIFOs, so the
    // process id also tells the waiting test that the pipes exist.
    ApplicationContext& context = MakeContext([&channel](const std::string&) {
      SendPid(channel);
      return true;
    });
    // Set before the gateway starts, because its worker collects the start-up data as soon as the
    // bridge is open.
    context.setSessionId("SESSION-UI");
    context.setInstallHelperPipeName("helper-pipe");
    context.setIsEDTWorkflow("true");
    context.setProxyCredentials("proxyuser", "proxypass");
    context.rememberProxyCredentials = true;
    if (context.isAdmin || !context.initialize(0, nullptr)) return 2;
    Parse(context, {"--pipename=" + name_});
    IMessageGateway& gateway = context.messageGateway();
    if (!gateway.InitMessageGateway(context.commandLineParser)) return 3;
    if (!Eventually([&] { return gateway.getConnectionState() == IMessageGateway::kConnected; })) {
      return 4;
    }

    WorkflowManager& workflow = context.workflowManager();
    workflow.setCurrentState(SHOW_MAIN_SCREEN);
    workflow.syncStateToPeer();
    gateway.sendProxyData();
    // Sent last on purpose: once the child has handled this message, it has also handled the state
    // and the credentials sent before it.
    gateway.sendMessageToOtherViewMediator("retry", "{}", true);
    // Both conditions are needed, as the state and the page message arrive in separate packets.
    const bool answered = Eventually([&] {
      return workflow.getCurrentState() == DOWNLOAD_AND_LOAD_DORN &&
             neighbours_.journal.contains("View::sendMessageToView(showProgress|{})");
    });
    return answered ? 0 : 5;
  }

  file_test::ScopedTestHost host_{file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot};
  fakes::FakeNeighbours neighbours_;
  std::string name_;
  std::string bundle_;
};

// Walks one full exchange: the UI side sends its data and state, the child checks them and answers
// with a new state and a page message, the UI side leaves with 0, and the child's channel ends.
TEST_F(GatewayContextTest, UIProcessAndRootChildWalkTheSameStates) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  // The fork comes before this process makes its context, so the two sides share no context and
  // can meet only through the pipes.
  ForkedChild ui([this](ForkedChild& self) {
    const int result = RunUIProcess(self);
    ApplicationContext::destroyInstance();
    return result;
  });
  // Blocks until the UI side has reached its relaunch; opening the pipes earlier could find none.
  const pid_t uiPid = ReceivePid(ui);
  ASSERT_GT(uiPid, 0);

  // What the root helper tells the child it starts.
  setenv("ZOV_INVOKER_PID", std::to_string(uiPid).c_str(), 1);
  // The process id and user must be in place before initialize, since the child's parent check
  // takes them from the elevation invoker.
  setenv("ZOV_INVOKER_UID", std::to_string(file_test::kOtherUid).c_str(), 1);
  ApplicationContext& context = MakeContext({});
  Parse(context, {"--pipename=" + name_});
  // Set by hand, together with the options, before initialize. Unlike the UI side, this side does
  // not call InitMessageGateway itself, so initialize has to find the role and the pipe name
  // ready.
  context.isChildProcess = true;
  ASSERT_TRUE(context.isAdmin);
  ASSERT_TRUE(context.initialize(0, nullptr));

  WorkflowManager& workflow = context.workflowManager();
  // The worker dispatches packets one after another, so when the "retry" message has arrived the
  // earlier ones are done and the checks below need no waiting of their own.
  ASSERT_TRUE(Eventually([&] {
    return workflow.getCurrentState() == SHOW_MAIN_SCREEN &&
           neighbours_.journal.contains("View::processMessageFromView(retry|{})");
  }));
  // The start-up data came first.
  EXPECT_EQ(context.getSessionId(), "SESSION-UI");
  EXPECT_EQ(context.getInstallHelperPipeName(), "helper-pipe");
  EXPECT_EQ(context.getIsEDTWorkflow(), "true");
  // The GUID is made in the other process, so its value is not known here; the check is that one
  // has arrived.
  EXPECT_FALSE(context.configXml.getContextGuid().empty());
  EXPECT_EQ(context.getProxyUsername(), "proxyuser");
  EXPECT_EQ(context.getProxyPassword(), "proxypass");
  EXPECT_TRUE(context.rememberProxyCredentials);
  EXPECT_TRUE(neighbours_.journal.contains("View::setProxyCredentials(proxyuser|proxypass)"));

  // The answer the UI side waits for: without both the state and the message it would leave with
  // 5.
  workflow.setCurrentState(DOWNLOAD_AND_LOAD_DORN);
  workflow.syncStateToPeer();
  context.messageGateway().sendMessageToOtherViewMediator("showProgress", "{}", false);
  EXPECT_EQ(ui.Wait(), 0);

  // The UI process has gone: the child's channel ends, and with it the child's wait.
  context.messageGateway().waitForTermination();
  EXPECT_EQ(context.messageGateway().getConnectionState(), IMessageGateway::kNotConnected);
  // The text carries no number, so the end came as a closing packet; a read error would have added
  // its result, as in "-commBridgeIPCFailed-" followed by the code.
  EXPECT_EQ(context.messageGateway().getLastFailureText(), "-commBridgeIPCFailed");
}

TEST_F(GatewayContextTest, EachStartMomentSendsItsTwoEvents) {
  MakeContext({});
  // Used directly, without a gateway. It finds the context made on the line before, whose fake
  // wrappers write to the journal.
  ContextGatewayHost host;
  const struct {
    GatewayEvent event;
    const char* ets;
    const char* ingest;
  } cases[] = {
      {GatewayEvent::kNotAdminChild, "wur-init-failure",
       "Ingest::sendErrorEvent(wur-init-failure|Elevation+SSO+PII|binary|1|dorn|"
       "not-admin-and-child|0|{})"},
      {GatewayEvent::kSecurityPrompt, "wur-security-prompt",
       "Ingest::sendEvent(wur-security-prompt|Elevation+SSO+PII|check|elevated-security|"
       "required|{})"},
      {GatewayEvent::kSecurityPromptRefused, "wur-security-prompt-no",
       "Ingest::sendEvent(wur-security-prompt-no|Elevation+SSO+PII|input|credentials|no|{})"},
      {GatewayEvent::kSecurityPromptAccepted, "wur-security-prompt-yes",
       "Ingest::sendEvent(wur-security-prompt-yes|Elevation+SSO+PII|input|credentials|yes|{})"},
      {GatewayEvent::kWorkerFailed, "wur-init-failure",
       "Ingest::sendErrorEvent(wur-init-failure|Boot Strap|binary|1|dorn|listen-ipc-failed|0|{})"},
      {GatewayEvent::kSecurityPromptSkipped, "wur-security-prompt-skipped",
       "Ingest::sendEvent(wur-security-prompt-skipped|Elevation+SSO+PII|check|elevated-security|"
       "skipped|{})"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the list holds this event's entries alone. The whole list is
    // compared, so an extra entry or a swapped order fails as well.
    neighbours_.journal.clear();
    host.reportEvent(c.event);
    EXPECT_EQ(neighbours_.journal.entriesStartingWith(""),
              (std::vector<std::string>{std::string("ETS::sendServiceEvent(") + c.ets + ")",
                                        c.ingest}));
  }
}

}  // namespace
