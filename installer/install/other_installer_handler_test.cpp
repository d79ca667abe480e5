#include "installer/install/other_installer_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "foundation/threads/testdata/forked_child.h"
#include "installer/install/installer_locks_test_fixture.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ForkedChild;
using testing_support::WaitFor;

constexpr char kFocusShown[] = "View::bringApplicationToFront(1)";
constexpr char kHandedOver[] = "Ingest::sendEvent(|Boot Strap|check|installer-running|yes|{})";

std::string RefusedEvent(const std::string& errorType, const std::string& description) {
  std::string params = "{";
  if (!description.empty()) params += "event.error_desc=" + description + ";";
  params += "event.error_type=" + errorType + ";}";
  return "Ingest::sendEvent(|Boot Strap|check|installer-running|no|" + params + ")";
}

// Quick polls, but every wait that a busy machine must not run out of is long: a holder answers
// within 30 s, the holder waits 20 tries for a newcomer (20 s), a newcomer 6 tries (6 s).
OtherInstallerTiming FastTiming() {
  OtherInstallerTiming timing;
  timing.pollInterval = 5ms;
  timing.answerWait = 30s;
  timing.bridge.openRetryPause = 1s;
  timing.bridge.writeRetryPause = 100us;
  timing.bridge.headerPause = 1ms;
  timing.bridge.bodyPause = 100us;
  return timing;
}

class OtherInstallerTest : public InstallerLocksTest {
 protected:
  std::unique_ptr<OtherInstallerHandler> MakeHandler(OtherInstallerTiming timing = FastTiming()) {
    return std::make_unique<OtherInstallerHandler>(*context_, pipeFolder_, timing);
  }

  // Runs this process as a later installer of `productCode` until its channel has decided.
  void RunSecondInstaller(const std::string& productCode) {
    context_->configXml.setValue("sapCode", productCode);
    workflow().setCurrentState(ACQUIRE_LOCKS);
    workflow().setErrorCodeText("");
    journal().clear();
    ASSERT_FALSE(workflow().acquireInstallerLocks());
    ASSERT_EQ(InstallerLocks::kBootstrapperLockBusy, workflow().lockStatus);
    const auto handler = MakeHandler();
    handler->start(OtherInstallerHandler::kModeSecondInstaller);
    workflow().setCurrentUIAction(UI_ACTION_WAITING_FOR_USER);
    ASSERT_TRUE(WaitFor([&] { return !handler->isRunning(); }));
  }

  // A forked installer of `productCode` that takes the locks and serves the channel. A digit
  // asks it to wait until it has had that many focus requests, 'i' until its channel is idle;
  // either way it answers with the number it has had. 'q' ends it.
  ForkedChild StartLockHolder(const std::string& productCode) {
    return ForkedChild([this, productCode](ForkedChild& self) {
      context_->configXml.setValue("sapCode", productCode);
      if (!workflow().acquireInstallerLocks()) return 1;
      const auto handler = MakeHandler();
      handler->start(OtherInstallerHandler::kModeLockHolder);
      self.Send('r');
      while (const char request = self.Receive()) {
        if (request == 'q') return 0;
        if (request == 'i') {
          WaitFor([&] { return !handler->isRunning(); });
        } else {
          const auto wanted = static_cast<size_t>(request - '0');
          WaitFor([&] { return journal().count(kFocusShown) == wanted; });
        }
        self.Send(static_cast<char>('0' + journal().count(kFocusShown)));
      }
      return 2;
    });
  }

  std::string FifoPath(const char* suffix) const {
    return pipeFolder_ + "/" + OtherInstallerHandler::OTHER_INSTALLER_PIPE + suffix;
  }
};

TEST_F(OtherInstallerTest, SecondInstallerOfTheSameProductBringsTheFirstToTheFrontAndEnds) {
  ForkedChild holder = StartLockHolder("ZOVC");
  ASSERT_TRUE(holder.started());
  ASSERT_EQ('r', holder.Receive());

  // The product code compares upper-cased; the holder serves again after each focus request.
  char focusRequests = '0';
  for (const char* productCode : {"zovc", "ZOVC"}) {
    SCOPED_TRACE(productCode);
    RunSecondInstaller(productCode);
    EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
    EXPECT_EQ(UI_ACTION_NONE, workflow().getCurrentUIAction());
    EXPECT_EQ(0, workflow().getErrorCode());
    EXPECT_TRUE(view().alerts.empty());
    EXPECT_TRUE(journal().contains(kHandedOver));
    ++focusRequests;
    holder.Send(focusRequests);
    EXPECT_EQ(focusRequests, holder.Receive()) << "the holder came to the front";
  }
  holder.Send('q');
  EXPECT_EQ(0, holder.Wait());
}

TEST_F(OtherInstallerTest, SilentSecondInstallerOfTheSameProductFailsWithTheLockError) {
  ForkedChild holder = StartLockHolder("ZOVC");
  ASSERT_TRUE(holder.started());
  ASSERT_EQ('r', holder.Receive());
  context_->isSilent = true;
  testing::internal::CaptureStdout();
  RunSecondInstaller("ZOVC");
  EXPECT_EQ("Installation failed with error code: 81\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(TERMINATE_WUR, workflow().getCurrentState());
  EXPECT_EQ(81, workflow().getErrorCode());
  EXPECT_EQ("BootsrapperLockAcquireFailed", workflow().getErrorDetail());
  holder.Send('1');
  EXPECT_EQ('1', holder.Receive()) << "the holder still served the newcomer";
  holder.Send('q');
  EXPECT_EQ(0, holder.Wait());
}

TEST_F(OtherInstallerTest, HolderRemovesItsFifoPairAndLeavesAnotherUsersPair) {
  context_->configXml.setValue("sapCode", "ZOVC");
  auto handler = MakeHandler();
  handler->start(OtherInstallerHandler::kModeLockHolder);
  ASSERT_TRUE(WaitFor([&] { return access(FifoPath("_OUT").c_str(), F_OK) == 0; }));
  handler.reset();
  EXPECT_NE(0, access(FifoPath("_IN").c_str(), F_OK));
  EXPECT_NE(0, access(FifoPath("_OUT").c_str(), F_OK));

  if (!file_test::RunningAsRoot()) return;
  for (const char* suffix : {"_IN", "_OUT"}) {
    ASSERT_EQ(0, mkfifo(FifoPath(suffix).c_str(), 0600));
    ASSERT_EQ(0, chown(FifoPath(suffix).c_str(), file_test::kOtherUid, file_test::kOtherGid));
  }
  handler = MakeHandler();
  handler->start(OtherInstallerHandler::kModeLockHolder);
  ASSERT_TRUE(WaitFor([&] { return !handler->isRunning(); }));
  handler.reset();
  EXPECT_EQ(0, access(FifoPath("_IN").c_str(), F_OK));
}

// As after a root run that was killed: its pair stays in the shared folder, where another user
// can neither use nor remove it.
TEST_F(OtherInstallerTest, AnotherUsersStalePairNeverStopsAnInstallerOfThisUser) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "a pair of another user needs root";
  ASSERT_EQ(0, chmod(pipeFolder_.c_str(), 01777));
  for (const char* suffix : {"_IN", "_OUT"}) ASSERT_EQ(0, mkfifo(FifoPath(suffix).c_str(), 0600));
  ForkedChild user([this](ForkedChild&) {
    if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) return 10;
    context_->configXml.setValue("sapCode", "ZOVC");
    workflow().setCurrentState(ACQUIRE_LOCKS);
    workflow().executeCurrentState();
    if (workflow().getCurrentState() != CHECK_GENERAL_SYSTEM_REQUIREMENTS) return 11;
    OtherInstallerHandler& handler = context_->getOtherInstallerHandler();
    if (!WaitFor([&] { return !handler.isRunning(); })) return 12;
    // Nothing was reported: the run goes on to install.
    int outcome = 0;
    if (workflow().getErrorCode() != 0 || !view().alerts.empty()) {
      outcome = 13;
    } else if (workflow().getCurrentUIAction() != UI_ACTION_NONE) {
      outcome = 14;
    }
    // The channel's threads are joined before the child ends, as at the end of a real run.
    context_.reset();
    return outcome;
  });
  EXPECT_EQ(0, user.Wait());
}

TEST_F(OtherInstallerTest, InstallerOfAnotherProductIsToldAndTheHolderThenStopsServing) {
  ForkedChild holder = StartLockHolder("ABC");
  ASSERT_TRUE(holder.started());
  ASSERT_EQ('r', holder.Receive());

  RunSecondInstaller("XYZ");
  EXPECT_EQ("P81", workflow().getErrorCodeText());
  EXPECT_TRUE(workflow().isRetryable());
  EXPECT_EQ("BootsrapperLockAcquireFailed", workflow().getErrorDetail());
  EXPECT_TRUE(journal().contains(RefusedEvent("anotherProductInstaller", "XYZ:ABC")));
  EXPECT_EQ(ACQUIRE_LOCKS, workflow().getCurrentState());

  // Once the holder has seen the newcomer leave, nobody serves the channel any more.
  holder.Send('i');
  EXPECT_EQ('0', holder.Receive());
  RunSecondInstaller("XYZ");
  EXPECT_TRUE(journal().contains(RefusedEvent("commBridgeInitFailed", "4")));
  EXPECT_EQ("P81", workflow().getErrorCodeText());
  holder.Send('q');
  EXPECT_EQ(0, holder.Wait());
}

TEST_F(OtherInstallerTest, HolderLogsUnknownPacketsAndServesOneNewcomerAfterAnother) {
  context_->configXml.setValue("sapCode", "ZOVC");
  ASSERT_TRUE(workflow().acquireInstallerLocks());
  const auto handler = MakeHandler();
  handler->start(OtherInstallerHandler::kModeLockHolder);
  EXPECT_EQ(OtherInstallerHandler::kModeLockHolder, handler->mode());

  for (int newcomer = 1; newcomer <= 2; ++newcomer) {
    SCOPED_TRACE(newcomer);
    CommBridge peer(FastTiming().bridge, pipeFolder_);
    ASSERT_EQ(0, peer.initCommBridge(3, OtherInstallerHandler::OTHER_INSTALLER_PIPE, true, 3000));
    CBPacket packet;
    ASSERT_TRUE(WaitFor([&] { return peer.ReadPacket(packet) != 1; }));
    EXPECT_EQ(OtherInstallerHandler::kPacketOtherInstallerActive, packet.packetId);
    EXPECT_EQ("ZOVC", packet.text);
    // An id nobody knows leaves the channel open for the focus request behind it.
    ASSERT_EQ(0, peer.writePacket(MakeCBPacket(9, "?")));
    ASSERT_EQ(0, peer.writePacket(MakeCBPacket(OtherInstallerHandler::kPacketFocus, "")));
    EXPECT_TRUE(
        WaitFor([&] { return journal().count(kFocusShown) == static_cast<size_t>(newcomer); }));
    EXPECT_EQ(0, peer.closeBridge());
  }
}

// A second installer that does reach the channel, but not a holder that answers.
TEST_F(OtherInstallerTest, ChannelThatEndsOrStaysSilentBeforeTheAnswerIsReported) {
  for (const bool peerLeaves : {true, false}) {
    SCOPED_TRACE(peerLeaves ? "peer leaves" : "peer stays silent");
    workflow().setErrorCodeText("");
    journal().clear();
    CommBridge silentHolder(FastTiming().bridge, pipeFolder_);
    std::thread opener([&] {
      silentHolder.initCommBridge(1, OtherInstallerHandler::OTHER_INSTALLER_PIPE, true, 3000);
    });
    // The answer from a silent peer is waited for briefly; a peer that leaves ends the wait.
    OtherInstallerTiming timing = FastTiming();
    if (!peerLeaves) timing.answerWait = 1s;
    const auto handler = MakeHandler(timing);
    handler->start(OtherInstallerHandler::kModeSecondInstaller);
    opener.join();
    ASSERT_TRUE(silentHolder.isOpen());
    if (peerLeaves) {
      // The peer's end is open once the newcomer's read end is, its write end may still be
      // opening: the peer leaves once the newcomer has reached the channel, when it can send.
      ASSERT_TRUE(WaitFor(
          [&] { return handler->sendPacket(OtherInstallerHandler::kPacketFocus, "") == 0; }));
      ASSERT_EQ(0, silentHolder.closeBridge());
    }
    ASSERT_TRUE(WaitFor([&] { return !handler->isRunning(); }));
    EXPECT_TRUE(journal().contains(RefusedEvent("commBridgeIPCFailed", "")));
    EXPECT_EQ("P81", workflow().getErrorCodeText());
    silentHolder.closeBridge();
  }
}

TEST_F(OtherInstallerTest, FifoPairIsOpenedOnlyUnderTheBridgeRules) {
  const std::string elsewhere = host_.folder() / "elsewhere";
  ASSERT_EQ(0, mkfifo(elsewhere.c_str(), 0600));
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool needsRoot;
  };
  const Case cases[] = {
      {"link", [&] { ASSERT_EQ(0, symlink(elsewhere.c_str(), FifoPath("_OUT").c_str())); }, false},
      {"regular file", [&] { file_test::WriteFile(FifoPath("_OUT"), ""); }, false},
      {"FIFO open to others",
       [&] {
         ASSERT_EQ(0, mkfifo(FifoPath("_OUT").c_str(), 0666));
         ASSERT_EQ(0, chmod(FifoPath("_OUT").c_str(), 0666));
       },
       false},
      {"FIFO of another user",
       [&] {
         ASSERT_EQ(0, mkfifo(FifoPath("_OUT").c_str(), 0600));
         ASSERT_EQ(0, chown(FifoPath("_OUT").c_str(), file_test::kOtherUid, file_test::kOtherGid));
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !file_test::RunningAsRoot()) continue;
    SCOPED_TRACE(c.what);
    unlink(FifoPath("_IN").c_str());
    unlink(FifoPath("_OUT").c_str());
    c.plant();
    workflow().setErrorCodeText("");
    journal().clear();
    const auto handler = MakeHandler();
    handler->start(OtherInstallerHandler::kModeSecondInstaller);
    ASSERT_TRUE(WaitFor([&] { return !handler->isRunning(); }));
    EXPECT_TRUE(journal().contains(RefusedEvent("commBridgeInitFailed", "250")));
    EXPECT_EQ("P81", workflow().getErrorCodeText());
  }
}

// The threads end through their flags and the bridge, never by being cancelled, and a
// handler torn down while it waits for a peer reports nothing.
TEST_F(OtherInstallerTest, DestroyingTheHandlerStopsItsThreadsPromptly) {
  for (const int32_t mode :
       {OtherInstallerHandler::kModeLockHolder, OtherInstallerHandler::kModeSecondInstaller}) {
    SCOPED_TRACE(mode);
    // Pauses of a minute: a handler that waited for any of them would take that long to go.
    OtherInstallerTiming timing;
    timing.pollInterval = 60s;
    timing.bridge.openRetryPause = 60s;
    auto handler = MakeHandler(timing);
    handler->start(mode);
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    handler.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
  EXPECT_TRUE(view().alerts.empty());
  EXPECT_TRUE(journal().entriesStartingWith("Ingest::sendEvent").empty());
}

TEST_F(OtherInstallerTest, SendingWithoutAChannelFails) {
  const auto handler = MakeHandler();
  EXPECT_EQ(OtherInstallerHandler::kModeNotStarted, handler->mode());
  EXPECT_EQ(-4, handler->sendPacket(OtherInstallerHandler::kPacketFocus, ""));
  EXPECT_EQ(&context_->getOtherInstallerHandler(), &context_->getOtherInstallerHandler());
}

}  // namespace
