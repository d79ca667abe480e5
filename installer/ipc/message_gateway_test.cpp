#include "installer/ipc/message_gateway.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/string_utils.h"
#include "foundation/threads/testdata/forked_child.h"
#include "installer/app/command_line_parser.h"
#include "installer/ipc/message_gateway_test_support.h"
#include "installer/ipc/message_gateway_parent_check.h"
#include "tests/support/file_test_folder.h"

namespace {

using testing_support::ForkedChild;
using namespace gateway_test;

CommBridgeTiming FastBridgeTiming() {
  return FastTiming().bridge;
}

int NextPacket(CommBridge& bridge, CBPacket& packet) {
  int result = 1;
  Eventually([&] { return (result = bridge.ReadPacket(packet)) != 1; });
  return result;
}

// A gateway over a fake host, and a bridge name of the test's own whose FIFOs go at the end.
class MessageGatewayTest : public testing::Test {
 protected:
  MessageGatewayTest() {
    std::string guid;
    StringUtils::utilCreateGUID(guid);
    name_ = "zov-gateway-test-" + guid;
  }
  ~MessageGatewayTest() override {
    gateway_.reset();
    for (const char* end : {"_IN", "_OUT"}) unlink(("/tmp/" + name_ + end).c_str());
  }

  FakeGatewayHost& MakeGateway() {
    auto host = std::make_unique<FakeGatewayHost>();
    FakeGatewayHost& fake = *host;
    gateway_ = std::make_unique<MessageGateway>(std::move(host), FastTiming());
    return fake;
  }
  CommandLineParser Options(std::vector<std::string> options) const {
    options.insert(options.begin(), "Install");
    std::vector<const char*> argv;
    for (const std::string& option : options) argv.push_back(option.c_str());
    CommandLineParser parser;
    parser.parseCommandLine(static_cast<int>(argv.size()), argv.data());
    return parser;
  }
  CommandLineParser ChildOptions() const { return Options({"--pipename=" + name_}); }

  std::string name_;
  std::unique_ptr<MessageGateway> gateway_;
};

TEST_F(MessageGatewayTest, RootProcessThatIsNoChildNeedsNoChannel) {
  for (const bool mqt : {false, true}) {
    FakeGatewayHost& host = MakeGateway();
    host.admin = true;
    host.mqt = mqt;
    EXPECT_TRUE(gateway_->InitMessageGateway(Options({})));
    const std::vector<std::string> expected =
        mqt ? std::vector<std::string>{"event 5"} : std::vector<std::string>{"bless", "event 5"};
    EXPECT_EQ(host.calls(), expected);
    EXPECT_FALSE(gateway_->sendPacket(kGatewayStateBlock, "AAAA"));
    EXPECT_EQ(gateway_->setSelfUpdateVersion("1.2.3"), -4);
    EXPECT_EQ(host.calls().back(), "version 1.2.3");
  }
}

TEST_F(MessageGatewayTest, ChildThatIsNotRootFails) {
  FakeGatewayHost& host = MakeGateway();
  host.child = true;
  EXPECT_FALSE(gateway_->InitMessageGateway(ChildOptions()));
  EXPECT_EQ(host.calls(), std::vector<std::string>{"event 0"});
}

TEST_F(MessageGatewayTest, ChildNotStartedByTheElevationPathServesNobody) {
  FakeGatewayHost& host = MakeGateway();
  host.admin = host.child = true;
  EXPECT_FALSE(gateway_->InitMessageGateway(ChildOptions()));
  gateway_->waitForTermination();
  EXPECT_EQ(host.calls(), std::vector<std::string>{});
  EXPECT_NE(access(("/tmp/" + name_ + "_IN").c_str(), F_OK), 0);
}

TEST_F(MessageGatewayTest, RefusedElevationLeavesTheUsersPipesBehind) {
  FakeGatewayHost& host = MakeGateway();
  EXPECT_FALSE(gateway_->InitMessageGateway(Options({"--pipename=" + name_})));
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"event 1", "elevate", "event 2"}));
  EXPECT_EQ(gateway_->getLastFailureText(), "-processLaunchFailed");
  EXPECT_EQ(gateway_->getConnectionState(), MessageGateway::kNotConnected);
  EXPECT_FALSE(gateway_->sendPacket(kGatewayStateBlock, "AAAA"));
  // Made before the relaunch was asked for, so the root child finds them owned by this user.
  for (const char* end : {"_IN", "_OUT"}) {
    struct stat status {};
    ASSERT_EQ(lstat(("/tmp/" + name_ + end).c_str(), &status), 0) << end;
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}

TEST_F(MessageGatewayTest, ChildWhoseParentNeverOpensGivesUp) {
  FakeGatewayHost& host = MakeGateway();
  host.admin = host.child = true;
  host.invoker = GatewayInvoker{getpid(), geteuid()};
  ASSERT_TRUE(gateway_->InitMessageGateway(ChildOptions()));
  gateway_->waitForTermination();
  EXPECT_EQ(gateway_->getConnectionState(), MessageGateway::kNotConnected);
  EXPECT_EQ(gateway_->getLastFailureText().rfind("-commBridgeInitFailed-4", 0), 0u)
      << gateway_->getLastFailureText();
}

TEST_F(MessageGatewayTest, ChildDispatchesEveryPacketType) {
  FakeGatewayHost& host = MakeGateway();
  host.admin = host.child = true;
  // This test process is its own parent: same executable, same user.
  host.invoker = GatewayInvoker{getpid(), geteuid()};
  ASSERT_TRUE(gateway_->InitMessageGateway(ChildOptions()));

  CommBridge parent(FastBridgeTiming());
  ASSERT_EQ(parent.initCommBridge(1, name_, true, 60000), 0);
  const GatewayInitData init{"/tmp/t", "helper", "S1", "false", "G", "L", "C", "FR", "CTX", "true"};
  const std::vector<std::pair<int32_t, std::string>> packets{
      {0, "zero"},
      {10, "ten"},
      {kGatewayStartupData, BuildInitDataXml(init)},
      {kGatewayMessageFromView, BuildPageMessageXml({"welcomeContinue", "{}"})},
      {kGatewayMessageForView, BuildPageMessageXml({"showScreen", R"({"id":3})"})},
      {kGatewayStateBlock, "STATE"},
      {kGatewayProxyData, "<proxydata><username>u</username><password>pw</password>"
                          "<remember>TRUE</remember></proxydata>"},
      {kGatewayProgressBlock, "PROGRESS"},
      {kGatewaySelfUpdateVersion, "7.1"},
  };
  for (const auto& [id, text] : packets) ASSERT_EQ(parent.writePacket(MakeCBPacket(id, text)), 0);
  ASSERT_TRUE(host.waitForCall("version"));
  EXPECT_EQ(host.calls(), (std::vector<std::string>{
                              "init S1|helper|CTX|true", "fromView welcomeContinue|{}",
                              R"(toView showScreen|{"id":3})", "state STATE", "proxy u|pw|0",
                              "progress PROGRESS", "version 7.1"}));
  EXPECT_EQ(gateway_->getConnectionState(), MessageGateway::kConnected);

  // The parent's end closes: the worker ends and says why.
  EXPECT_EQ(parent.closeBridge(), 0);
  gateway_->waitForTermination();
  EXPECT_EQ(gateway_->getConnectionState(), MessageGateway::kNotConnected);
  EXPECT_EQ(gateway_->getLastFailureText(), "-commBridgeIPCFailed");
}

TEST_F(MessageGatewayTest, ParentSendsItsDataAndStopsOnInvalidParent) {
  FakeGatewayHost& host = MakeGateway();
  host.elevate = [](const std::string&) { return true; };
  host.initData = GatewayInitData{"/tmp/t", "helper", "S1", "true", "G", "L", "C", "FR", "CTX", "false"};
  host.proxy = GatewayProxyData{"user", "secret", true};
  ASSERT_TRUE(gateway_->InitMessageGateway(Options({"--pipename=" + name_})));

  CommBridge child(FastBridgeTiming());
  ASSERT_EQ(child.initCommBridge(3, name_, true, 60000), 0);
  CBPacket packet;
  ASSERT_EQ(NextPacket(child, packet), 0);
  EXPECT_EQ(packet.packetId, kGatewayStartupData);
  EXPECT_EQ(ParseInitDataXml(packet.text), host.initData);

  gateway_->sendMessageToOtherViewMediator("retry", "{}", true);
  gateway_->sendMessageToOtherViewMediator("showAlert", "{}", false);
  gateway_->sendProxyData();
  EXPECT_EQ(gateway_->setSelfUpdateVersion("3.1"), 0);
  const std::vector<int32_t> ids{kGatewayMessageFromView, kGatewayMessageForView,
                                 kGatewayProxyData, kGatewaySelfUpdateVersion};
  std::vector<CBPacket> received;
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(NextPacket(child, packet), 0);
    received.push_back(packet);
    EXPECT_EQ(packet.packetId, ids[i]);
  }
  EXPECT_EQ(ParsePageMessageXml(received[0].text), (GatewayPageMessage{"retry", "{}"}));
  EXPECT_EQ(ParsePageMessageXml(received[1].text).message, "showAlert");
  EXPECT_EQ(ParseProxyDataXml(received[2].text), host.proxy);
  EXPECT_EQ(received[3].text, "3.1");

  // Start-up data means nothing to a parent; the child's verdict ends the conversation.
  ASSERT_EQ(child.writePacket(MakeCBPacket(kGatewayStartupData, BuildInitDataXml({}))), 0);
  ASSERT_EQ(child.writePacket(MakeCBPacket(kGatewayInvalidParent, "InvalidParent")), 0);
  gateway_->waitForTermination();
  EXPECT_EQ(gateway_->getConnectionState(), MessageGateway::kNotConnected);
  EXPECT_EQ(gateway_->getLastFailureText(), "-commBridgeIPCFailed");
  for (const std::string& call : host.calls()) EXPECT_NE(call.rfind("init", 0), 0u) << call;
}

TEST(MessageGatewayParentCheckTest, AcceptsOnlyTheSameProgramOfTheInvokingUser) {
  EXPECT_TRUE(IsValidParentProcess(getpid(), geteuid()));
  EXPECT_FALSE(IsValidParentProcess(getpid(), geteuid() + 1));
  EXPECT_FALSE(IsValidParentProcess(0, geteuid()));
  EXPECT_FALSE(IsValidParentProcess(-1, geteuid()));

  // Another program, of this user.
  pid_t sleeper = -1;
  const char* const argv[] = {"sleep", "30", nullptr};
  ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, const_cast<char* const*>(argv),
                         environ),
            0);
  EXPECT_FALSE(IsValidParentProcess(sleeper, geteuid()));
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  // An id whose process has gone.
  EXPECT_FALSE(IsValidParentProcess(sleeper, geteuid()));

  if (!file_test::RunningAsRoot()) return;
  // This program, run by another user.
  ForkedChild user([](ForkedChild& self) {
    if (!DropToOtherUser()) return 1;
    SendPid(self);
    return self.Receive() == 'q' ? 0 : 2;
  });
  const pid_t userPid = ReceivePid(user);
  EXPECT_TRUE(IsValidParentProcess(userPid, file_test::kOtherUid));
  EXPECT_FALSE(IsValidParentProcess(userPid, 0));
  user.Send('q');
  EXPECT_EQ(user.Wait(), 0);
}

// A UI process of an unprivileged user and its root child, each a process of its own. The
// UI side runs in a forked child that drops to another user; this test process plays the root
// child the elevation path would start.
class GatewayAcrossUsersTest : public MessageGatewayTest {
 protected:
  void SetUp() override {
    if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  }

  // True once `pid` holds one of the bridge's FIFOs open: its worker has begun to open its side.
  bool HoldsABridgeEnd(pid_t pid) const {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      if (std::filesystem::read_symlink(fd.path(), error).string().rfind("/tmp/" + name_, 0) == 0) {
        return true;
      }
    }
    return false;
  }

  // The UI side: relaunches (tells the test), sends what a UI process sends, then waits for the
  // root child's answers. With `refusal`, the child refuses it instead, and the UI side's
  // failure text must begin with it.
  int RunUIProcess(ForkedChild& channel, const std::string& refusal,
                   MessageGatewayTiming timing = FastTiming()) {
    if (!DropToOtherUser()) return 1;
    auto owned = std::make_unique<FakeGatewayHost>();
    FakeGatewayHost& host = *owned;
    host.initData = GatewayInitData{"/tmp/ui", "helper", "S9", "false", "U", "L", "C",
                                    "IT", "CTX", "true"};
    host.proxy = GatewayProxyData{"proxyuser", "proxypass", true};
    host.elevate = [&](const std::string&) {
      SendPid(channel);
      return true;
    };
    MessageGateway gateway(std::move(owned), timing);
    if (!gateway.InitMessageGateway(Options({"--pipename=" + name_}))) return 2;
    if (!refusal.empty()) {
      gateway.waitForTermination();
      return gateway.getLastFailureText().rfind(refusal, 0) == 0 ? 0 : 3;
    }
    if (!Eventually([&] { return gateway.getConnectionState() == MessageGateway::kConnected; })) {
      return 4;
    }
    gateway.sendMessageToOtherViewMediator("welcomeContinue", "{}", true);
    gateway.sendPacket(kGatewayStateBlock, "STATE-FROM-UI");
    gateway.sendProxyData();
    gateway.sendPacket(kGatewayProgressBlock, "PROGRESS-FROM-UI");
    if (gateway.setSelfUpdateVersion("5.0") != 0) return 5;
    if (!host.waitForCall("state ROOT-STATE") || !host.waitForCall("toView showProgress|{}")) {
      return 6;
    }
    channel.Send('r');
    // The root child ends the channel; the worker ends with it.
    gateway.waitForTermination();
    return gateway.getConnectionState() == MessageGateway::kNotConnected ? 0 : 7;
  }
};

TEST_F(GatewayAcrossUsersTest, UIProcessAndRootChildStayInStep) {
  ForkedChild ui([&](ForkedChild& self) { return RunUIProcess(self, ""); });
  const pid_t uiPid = ReceivePid(ui);
  ASSERT_GT(uiPid, 0);

  FakeGatewayHost& host = MakeGateway();
  host.admin = host.child = true;
  host.invoker = GatewayInvoker{uiPid, file_test::kOtherUid};
  ASSERT_TRUE(gateway_->InitMessageGateway(ChildOptions()));
  ASSERT_TRUE(host.waitForCall("version"));
  EXPECT_EQ(host.calls(), (std::vector<std::string>{
                              "init S9|helper|CTX|true", "fromView welcomeContinue|{}",
                              "state STATE-FROM-UI", "proxy proxyuser|proxypass|1",
                              "progress PROGRESS-FROM-UI", "version 5.0"}));

  gateway_->sendMessageToOtherViewMediator("showProgress", "{}", false);
  EXPECT_TRUE(gateway_->sendPacket(kGatewayStateBlock, "ROOT-STATE"));
  // The UI side has read both before the channel ends.
  EXPECT_EQ(ui.Receive(), 'r');
  host.shuttingDown = true;
  gateway_->waitForTermination();
  EXPECT_EQ(ui.Wait(), 0);
}

TEST_F(GatewayAcrossUsersTest, ARefusedPeerStillOpeningItsSideHearsTheRefusal) {
  // The UI side tried its write end before the child had opened the other end of that FIFO, and
  // tries again only after a pause longer than the child takes to open, refuse and go: the child
  // must still hold its end then.
  MessageGatewayTiming slow = FastTiming();
  slow.bridge.openRetryPause = std::chrono::milliseconds(300);
  ForkedChild ui([&](ForkedChild& self) {
    return RunUIProcess(self, "-commBridgeIPCFailed", slow);
  });
  const pid_t uiPid = ReceivePid(ui);
  ASSERT_GT(uiPid, 0);
  ASSERT_TRUE(Eventually([&] { return HoldsABridgeEnd(uiPid); }));

  FakeGatewayHost& host = MakeGateway();
  host.admin = host.child = true;
  host.invoker = GatewayInvoker{uiPid, file_test::kOtherUid};
  EXPECT_FALSE(gateway_->InitMessageGateway(
      Options({"--pipename=" + name_, "--pid=" + std::to_string(getpid())})));
  EXPECT_EQ(ui.Wait(), 0);
  gateway_->waitForTermination();
  EXPECT_EQ(host.calls(), std::vector<std::string>{});
}

TEST_F(GatewayAcrossUsersTest, ChildRefusesAPeerThatFailsTheParentCheck) {
  const struct {
    const char* what;
    bool wrongUser;  // else the wrong process
    const char* uiFailure;
    const char* childFailure;
  } cases[] = {
      // The peer's pipes are accepted, so it hears the refusal.
      {"a process id naming another user's process", false, "-commBridgeIPCFailed",
       "-commBridgeIPCFailed"},
      // The peer's pipes belong to a user the child does not serve: it never connects.
      {"an invoker of another user", true, "-commBridgeInitFailed-4", "-commBridgeInitFailed-250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForkedChild ui([&](ForkedChild& self) { return RunUIProcess(self, c.uiFailure); });
    const pid_t uiPid = ReceivePid(ui);
    ASSERT_GT(uiPid, 0);

    FakeGatewayHost& host = MakeGateway();
    host.admin = host.child = true;
    host.invoker = GatewayInvoker{uiPid, file_test::kOtherUid + (c.wrongUser ? 1 : 0)};
    // This test process runs the same program, but as root.
    const CommandLineParser options =
        c.wrongUser ? ChildOptions()
                    : Options({"--pipename=" + name_, "--pid=" + std::to_string(getpid())});
    EXPECT_FALSE(gateway_->InitMessageGateway(options));
    EXPECT_EQ(ui.Wait(), 0);
    gateway_->waitForTermination();
    // Whatever the peer sent, its start-up data first, was never applied.
    EXPECT_EQ(host.calls(), std::vector<std::string>{});
    EXPECT_EQ(gateway_->getConnectionState(), MessageGateway::kNotConnected);
    EXPECT_EQ(gateway_->getLastFailureText().rfind(c.childFailure, 0), 0u)
        << gateway_->getLastFailureText();
    gateway_.reset();
    for (const char* end : {"_IN", "_OUT"}) unlink(("/tmp/" + name_ + end).c_str());
  }
}

}  // namespace
