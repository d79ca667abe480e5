/*
 * Exercises both sides of the install helper's handshake: tokens and reply validation by plain
 * calls, the rest over named pipes in /tmp. The fixture gives this process and the helper the same
 * token texts, and starts the helper either as the built program or as a forked session with a
 * clock of the test's choosing. The installer's side runs in the test itself, and the helper's
 * exit code tells how the conversation ended: 0 when the peer left, 1 otherwise. Name and the two
 * start methods record what they make, so that the destructor can clear up after a failed test.
 * The launch tests need root.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "foundation/text/string_utils.h"
#include "installer/ipc/install_helper_interface.h"
#include "installer/ipc/install_helper_token.h"
#include "installer/log/installer_log.h"
#include "platform/settings/platform_settings.h"
#include "standins/install_helper/install_helper_session.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_pki.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using file_test::TempFolder;

// SecretLogged searches the log for these two texts, so they must not occur in ordinary messages.
constexpr char kPrefix[] = "prefix-of-the-tests";
constexpr char kSuffix[] = "suffix-of-the-tests";
// 17 December 2026, 06:50:30 UTC: the clock of the token tests, half a minute from either edge.
constexpr std::time_t kMidMinute = 1797490230;

// A fresh GUID for each pipe keeps tests that run at the same time off each other's FIFOs in /tmp.
std::string NewName() {
  std::string name;
  StringUtils::utilCreateGUID(name);
  return name;
}

TEST(InstallHelperTokenTest, MinuteTokens) {
  // 17 December 2026, 06:50:00 UTC.
  const std::time_t minute = 1797490200;
  // The literal pins the token's exact form, which the installer and the helper must compute
  // alike.
  EXPECT_EQ("c1608c0054bbf165d26ae293069b2d81", InstallHelperToken("P", "S", minute));
  // The seconds within a minute do not count: 06:50:00 and 06:50:59 share a token, and 06:51:00
  // begins the next.
  EXPECT_EQ(InstallHelperToken("P", "S", minute), InstallHelperToken("P", "S", minute + 59));
  EXPECT_NE(InstallHelperToken("P", "S", minute), InstallHelperToken("P", "S", minute + 60));
  EXPECT_NE(InstallHelperToken("P", "S", minute), InstallHelperToken("P", "T", minute));

  using install_helper::InstallHelperSession;
  const std::string token = InstallHelperToken("P", "S", minute);
  // The token of 06:50 passes at 06:50:30 and, as the last minute's, at 06:51:00. At 06:52:00 it
  // is too old, and at 06:49:00 it belongs to a minute still to come.
  EXPECT_TRUE(InstallHelperSession::IsCurrentToken(token, "P", "S", minute + 30));
  EXPECT_TRUE(InstallHelperSession::IsCurrentToken(token, "P", "S", minute + 60));
  EXPECT_FALSE(InstallHelperSession::IsCurrentToken(token, "P", "S", minute + 120));
  EXPECT_FALSE(InstallHelperSession::IsCurrentToken(token, "P", "S", minute - 60));
  EXPECT_FALSE(InstallHelperSession::IsCurrentToken("", "P", "S", minute));
}

TEST(InstallHelperInterfaceTest, AuthResponseValidation) {
  // Both status elements must be there. A signStatus of "1" counts as true, and letter case
  // matters: an eStatus of "false" is refused where "FALSE" passes, and a lower-case message id
  // fails. Text that is no XML at all is refused too.
  const std::pair<const char*, bool> cases[] = {
      {"<msg><msgId>AUTH_RESP</msgId><eStatus>true</eStatus><signStatus>true</signStatus></msg>",
       true},
      {"<msg><msgId>AUTH_RESP</msgId><eStatus>FALSE</eStatus><signStatus>1</signStatus></msg>",
       true},
      {"<msg><msgId>AUTH_RESP</msgId><eStatus>false</eStatus><signStatus>true</signStatus></msg>",
       false},
      {"<msg><msgId>AUTH_RESP</msgId><eStatus>true</eStatus><signStatus>false</signStatus></msg>",
       false},
      {"<msg><msgId>AUTH_RESP</msgId><eStatus>true</eStatus></msg>", false},
      {"<msg><msgId>AUTH_RESP</msgId><signStatus>true</signStatus></msg>", false},
      {"<msg><msgId>auth_resp</msgId><eStatus>true</eStatus><signStatus>true</signStatus></msg>",
       false},
      {"Pipe is closed on other end or is invalid", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(valid, InstallHelperInterface::validateAuthResponse(text)) << text;
  }
}

// Runs the install helper stand-in beside its settings, and the installer's side against it.
class InstallHelperTest : public testing::Test {
 protected:
  InstallHelperTest() : target_("InstallHelperTest"), logger_("InstallHelperTest") {
    // The helper is another process on the bridge's own pauses (500 ms between its tries to
    // open). Ours are shorter, so the waits counted in them are made long enough to outlast a
    // helper that starts slowly on a busy machine: one open try per 500 ms of the time-out,
    // 1000 tries of 10 ms; 1000 empty reads before the first packet, 10 ms apart.
    timings_.openTimeoutMs = 500000;
    timings_.syncWaitMs = 10000;
    timings_.authResponseWaitMs = 10000;
    timings_.bridge.openRetryPause = std::chrono::milliseconds(10);
    timings_.bridge.writeRetryPause = std::chrono::milliseconds(1);
    timings_.bridge.headerPause = std::chrono::milliseconds(10);
    settings_.installHelperTokenPrefix = kPrefix;
    settings_.installHelperTokenSuffix = kSuffix;
    // The settings, the log target and the logger are global to the process and point at or mirror
    // this fixture, so the destructor has to take all three back before the members are destroyed.
    platform::SetPlatformSettingsForTesting(settings_);
    tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_);
    SetInstallerLogger(&logger_);
  }
  ~InstallHelperTest() override {
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
    platform::ResetPlatformSettingsForTesting();
    for (const std::string& name : names_) {
      fs::remove("/tmp/" + name + "_IN");
      fs::remove("/tmp/" + name + "_OUT");
    }
    // Only helpers that no test has waited for are still listed. They may be blocked on a pipe, so
    // they are killed first, or waitpid could hang.
    for (const pid_t helper : helpers_) {
      kill(helper, SIGKILL);
      waitpid(helper, nullptr, 0);
    }
  }

  // Recording the name lets the destructor remove the pipe's two FIFOs.
  std::string Name() { return names_.emplace_back(NewName()); }

  // The stand-in with its settings beside it, in `folder`.
  std::string InstallHelper(const std::string& folder) {
    fs::create_directories(folder);
    const std::string program = folder + "/Zelvo Installer";
    // Overwriting lets a test start a second helper from the same folder.
    fs::copy_file(ZOV_INSTALL_HELPER, program, fs::copy_options::overwrite_existing);
    // The helper program looks for this file in the folder of its own executable, so the two must
    // stay together. The texts are the constants, whatever a test has put into settings_.
    file_test::WriteFile(folder + "/platform-settings.conf",
                         std::string("installHelperTokenPrefix = ") + kPrefix +
                             "\ninstallHelperTokenSuffix = " + kSuffix + "\n");
    chmod((folder + "/platform-settings.conf").c_str(), 0644);
    return program;
  }

  pid_t StartHelper(const std::string& name) {
    const std::string program = InstallHelper(folder_.path());
    const pid_t helper = fork();
    if (helper == 0) {
      const std::string pipe = "--pipename=" + name;
      // The short wait makes a helper whose peer never comes give up after 10 seconds instead of
      // the default hour.
      execl(program.c_str(), program.c_str(), pipe.c_str(), "--wait-ms=10000", nullptr);
      // Reached only if execl fails. _exit keeps the child from running the test program's
      // clean-up, and 127 differs from the 0 and 1 that the tests expect of a helper.
      _exit(127);
    }
    helpers_.push_back(helper);
    return helper;
  }

  // The helper's session in a child of ours, checking tokens against `now`.
  pid_t StartSession(const std::string& name, std::function<std::time_t()> now) {
    install_helper::SessionOptions options;
    options.pipeName = name;
    options.tokenPrefix = kPrefix;
    options.tokenSuffix = kSuffix;
    options.waitMs = 10000;
    options.now = std::move(now);
    // A fork without exec, because the helper program has no option for its clock. The child works
    // on its own copy of the options.
    const pid_t helper = fork();
    if (helper == 0) {
      const install_helper::SessionEnd end = install_helper::InstallHelperSession(options).Run();
      // The same mapping as the helper program's exit code. Leaving by _exit also skips the
      // fixture's destructor, which would delete the pipes and kill the other helpers.
      _exit(end == install_helper::SessionEnd::kPeerGone ? 0 : 1);
    }
    helpers_.push_back(helper);
    return helper;
  }

  int WaitForHelper(pid_t helper) {
    int status = 0;
    waitpid(helper, &status, 0);
    // Once waited for, the pid may be given to another process, so the destructor must not signal
    // it.
    std::erase(helpers_, helper);
    // A helper ended by a signal gives -1, which no test takes for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool Logged(const std::string& text) const { return target_.Contains(text); }

  bool SecretLogged() const {
    for (const auto& record : target_.Records()) {
      for (const std::time_t now : {std::time(nullptr), kMidMinute}) {
        // Four minutes for each clock, the current one and the three before it. For kMidMinute
        // that covers the tokens of offsets 0, -60 and -120 used below.
        for (std::time_t t = now - 180; t < now + 60; t += 60) {
          if (record.message.find(InstallHelperToken(kPrefix, kSuffix, t)) != std::string::npos) {
            return true;
          }
        }
      }
      if (record.message.find(kPrefix) != std::string::npos ||
          record.message.find(kSuffix) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  TempFolder folder_;
  InstallHelperTimings timings_;
  platform::PlatformSettings settings_;
  testing_support::RecordingLogTarget target_;
  tarvo::Logger logger_;
  std::vector<std::string> names_;
  // Children that have not been waited for yet.
  std::vector<pid_t> helpers_;
};

TEST_F(InstallHelperTest, HandshakeThenHandOverToTheNextParty) {
  const std::string first = Name();
  const std::string next = Name();
  const pid_t helper = StartHelper(first);
  {
    InstallHelperInterface installer(timings_);
    ASSERT_TRUE(installer.handshake(first));
    // An empty name is refused without ending the conversation: the next call still succeeds on
    // the same connection.
    EXPECT_FALSE(installer.sendReinit(""));
    EXPECT_TRUE(installer.sendReinit(next));
  }
  {
    // The same helper process now answers on the second name. When this party leaves too, the
    // helper ends with 0.
    InstallHelperInterface nextParty(timings_);
    EXPECT_TRUE(nextParty.handshake(next));
  }
  EXPECT_EQ(0, WaitForHelper(helper));
  EXPECT_FALSE(SecretLogged());
}

TEST_F(InstallHelperTest, TokenOfThisOrTheLastMinuteOnly) {
  // The helper's clock stands at 06:50:30. The installer's stands at 06:50:30, 06:49:30 and
  // 06:48:30 in turn, and the last gives a token two minutes old.
  const std::pair<std::time_t, bool> cases[] = {{0, true}, {-60, true}, {-120, false}};
  for (const auto& [offset, accepted] : cases) {
    const std::string name = Name();
    const pid_t helper = StartSession(name, [] { return kMidMinute; });
    // The offset is captured by value because timings_ outlives this round of the loop.
    timings_.now = [offset = offset] { return kMidMinute + offset; };
    {
      InstallHelperInterface installer(timings_);
      EXPECT_EQ(accepted, installer.handshake(name)) << offset;
    }
    EXPECT_EQ(accepted ? 0 : 1, WaitForHelper(helper)) << offset;
  }
  EXPECT_TRUE(Logged("Validation of AUTH_RESP pkt failed"));
  EXPECT_FALSE(SecretLogged());
}

TEST_F(InstallHelperTest, WrongTokenTextsAreRefused) {
  // Only this process changes its suffix. The helper's settings file still holds kSuffix, so the
  // two sides compute different tokens for the same minute.
  settings_.installHelperTokenSuffix = "another-suffix";
  platform::SetPlatformSettingsForTesting(settings_);
  const std::string name = Name();
  const pid_t helper = StartHelper(name);
  {
    InstallHelperInterface installer(timings_);
    EXPECT_FALSE(installer.handshake(name));
    EXPECT_FALSE(installer.isHelperConnected());
  }
  EXPECT_EQ(1, WaitForHelper(helper));
  EXPECT_FALSE(SecretLogged());
}

TEST_F(InstallHelperTest, HelperChecksThatThePidIsItsPeer) {
  const std::string name = Name();
  const pid_t helper = StartHelper(name);
  CommBridge impostor;
  ASSERT_EQ(0, impostor.initCommBridge(1, name, true, 10000));
  CBPacket packet;
  // Polls for as long as ReadPacket returns 1, since the helper may not have opened its end yet.
  ASSERT_TRUE(testing_support::WaitFor([&] { return impostor.ReadPacket(packet) != 1; }));
  ASSERT_NE(std::string::npos, packet.text.find("SYNC"));
  // The right token, but the pid of a process that is not at the other end.
  const std::string auth = "<msg><msgId>AUTH</msgId><token>" +
                           InstallHelperToken(kPrefix, kSuffix, std::time(nullptr)) +
                           "</token><pid>1</pid></msg>";
  // The token comes from the real clock. If the minute turns before the helper checks it, it still
  // passes as the last minute's, so the pid alone decides.
  ASSERT_EQ(0, impostor.writePacket(MakeCBPacket(10, auth)));
  // The bridge stays open until the helper has ended; closing it earlier could look like a peer
  // that left, which gives 0.
  EXPECT_EQ(1, WaitForHelper(helper));
  impostor.closeBridge();
}

TEST_F(InstallHelperTest, NoticeInsteadOfSyncFailsTheHandshake) {
  // The peer is a thread of ours: its notice arrives before its leaving, so a grace of about two
  // seconds costs nothing when it is prompt and still covers a thread started late on a busy machine.
  timings_.bridge.headerPause = std::chrono::milliseconds(2);
  const std::string name = Name();
  // This peer opens its end and closes it again without sending a SYNC.
  std::thread peer([&] {
    CommBridge bridge;
    if (bridge.initCommBridge(3, name, true, 10000) == 0) bridge.closeBridge();
  });
  InstallHelperInterface installer(timings_);
  // An ASSERT here would return before the join, and destroying a joinable std::thread terminates
  // the program.
  EXPECT_FALSE(installer.handshake(name));
  peer.join();
  EXPECT_TRUE(Logged("Validation of SYNC pkt failed!"));
}

// The root child starts the helper from the desktop common folder, signed and only root's.
class InstallHelperLaunchTest : public InstallHelperTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (geteuid() != 0) GTEST_SKIP() << "the helper is launched by the root child";
    ASSERT_TRUE(pki_.ok()) << pki_.error();
    // Moves the system folders under the test's own folder. elevationManager_ below must match the
    // path that the launch derives from this root.
    settings_.systemRoot = folder_ / "root";
    settings_.toolPaths["codesign"] = ZOV_CODESIGN_TOOL;
    settings_.trustAnchorFolder = pki_.pki().trustAnchorFolder;
    settings_.acceptedSignerOrganisations = {testing_support::kTestPkiOrganisation};
    platform::SetPlatformSettingsForTesting(settings_);
    elevationManager_ =
        folder_ / "root/Library/Application Support/Zelvo/Zelvo Desktop Common/ElevationManager";
  }

  void Sign(const testing_support::TestSigningIdentity& identity, const std::string& path) {
    // A failed ASSERT leaves only this function; the calling test is marked as failed but goes on.
    ASSERT_TRUE(testing_support::SignWithIdentity(ZOV_CODESIGN_TOOL, path, identity));
  }

  testing_support::ScopedTestPki pki_;
  std::string elevationManager_;
};

TEST_F(InstallHelperLaunchTest, SignedHelperIsStartedAndHandedOver) {
  Sign(pki_.pki().leaf, InstallHelper(elevationManager_));
  const std::string next = Name();
  InstallHelperInterface child(timings_);
  // The launch covers starting the helper, the handshake and the hand-over, so the helper is then
  // ready for the next party on this name.
  ASSERT_TRUE(child.launchInstallHelper(next));
  EXPECT_TRUE(child.isHelperConnected());
  EXPECT_TRUE(Logged("Install Helper Path is " + elevationManager_ + "/Zelvo Installer"));
  InstallHelperInterface uiProcess(timings_);
  EXPECT_TRUE(uiProcess.handshake(next));
  EXPECT_FALSE(SecretLogged());
}

TEST_F(InstallHelperLaunchTest, HelperThatCannotBeTrustedIsNotStarted) {
  const std::string program = InstallHelper(elevationManager_);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* refusal;
  };
  // The cases share one file and run in this order, each building on the state the last one left.
  const Case cases[] = {
      {"unsigned", [] {}, "not validly signed"},
      {"another maker", [&] { Sign(pki_.pki().otherMakerLeaf, program); },
       "not signed by an accepted signer"},
      {"writable by others",
       [&] {
         // Signed by the accepted maker again, so that only the mode is wrong: 0757 lets others
         // write.
         Sign(pki_.pki().leaf, program);
         chmod(program.c_str(), 0757);
       },
       "may be changed by others than root"},
      {"in a user's folder",
       [&] {
         // The file's mode is put right first, which leaves the folder's owner as the only reason
         // to refuse.
         chmod(program.c_str(), 0755);
         if (chown(elevationManager_.c_str(), file_test::kOtherUid, file_test::kOtherGid) != 0) {
           FAIL();
         }
       },
       "may be changed by others than root"},
      {"missing", [&] { fs::remove_all(elevationManager_); }, "does not exists at path"},
  };
  for (const Case& c : cases) {
    c.prepare();
    InstallHelperInterface child(timings_);
    EXPECT_FALSE(child.launchInstallHelper(Name())) << c.what;
    EXPECT_FALSE(child.isHelperConnected()) << c.what;
    EXPECT_TRUE(Logged(c.refusal)) << c.what;
  }
}

}  // namespace
