/*
 * Checks how the console user is picked and where its home folder comes from, then how a thread
 * takes on another user's file-access identity. The settings, the console user and HOME are shared
 * by the whole process, so tests that override them put them back at their end. The tests that
 * really switch identity need root and are skipped without it.
 */
#include "platform/session/console_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/session/thread_fs_identity.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

TEST(ConsoleUserTest, IdOfTheInvokingUser) {
  struct Case {
    const char* what;
    ConsoleUserSources sources;
    uid_t expected;
  };
  // The first four rows keep the lower-ranked sources filled in, so a wrong order shows up as a
  // different id. 4294967295 is (uid_t)-1 and counts as unset; with no usable text left the
  // numeric id decides, 0 in that row and 7 in the blank one.
  const Case cases[] = {
      {"the root helper's invoker first", {true, "1001", "1002", "1003", 0, "1000"}, 1000},
      {"then pkexec", {true, "1001", "1002", "1003", 0, std::nullopt}, 1001},
      {"then sudo", {true, std::nullopt, "1002", "1003", 0, std::nullopt}, 1002},
      {"then the login uid", {true, std::nullopt, std::nullopt, "1003", 0, std::nullopt}, 1003},
      {"unset login uid", {true, std::nullopt, std::nullopt, "4294967295", 0, std::nullopt}, 0},
      {"malformed texts skipped", {true, "10x1", "-5", "1003", 0, std::nullopt}, 1003},
      {"blank skipped", {true, "", " 1002", "", 7, std::nullopt}, 7},
      {"not elevated: the real user", {false, "1001", "1002", "1003", 1500, std::nullopt}, 1500},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ConsoleUserId(c.sources)) << c.what;
}

TEST(ConsoleUserTest, HomeComesFromTheSettingsWhenSet) {
  PlatformSettings settings;
  settings.userHome = "/srv/home-of-tests";
  SetPlatformSettingsForTesting(settings);
  const auto user = GetConsoleUser();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ("/srv/home-of-tests", user->home);
  EXPECT_EQ("/srv/home-of-tests", HomeFolderOfUser(user->uid));
  ResetPlatformSettingsForTesting();
}

TEST(ConsoleUserTest, UserDatabaseHomeFallsBackToHomeOnlyForOurselves) {
  // Root has an entry everywhere; a user id nobody has has none.
  EXPECT_EQ("/root", UserDatabaseHome(0));
  const char* saved = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string old = saved != nullptr ? saved : "";
  setenv("HOME", "/tmp/zov-home", 1);
  // HOME is set at this point, yet an id that is not ours must get the empty text, not our own
  // home.
  EXPECT_EQ("", UserDatabaseHome(4000000000u));
  if (geteuid() != 0) {
    EXPECT_NE("", UserDatabaseHome(geteuid()));
  }
  if (saved != nullptr) {
    setenv("HOME", old.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(ConsoleUserTest, TestingOverride) {
  SetConsoleUserForTesting(ConsoleUser{12345, 12346, "tester", "/srv/tester"});
  EXPECT_EQ(12345u, GetConsoleUser()->uid);
  EXPECT_EQ("/srv/tester", HomeFolderOfUser(12345));
  // An override without a user is not a reset: nullopt makes the lookup report nobody, while the
  // reset below brings the real lookup back.
  SetConsoleUserForTesting(std::nullopt);
  EXPECT_FALSE(GetConsoleUser().has_value());
  ResetConsoleUserForTesting();
  EXPECT_TRUE(GetConsoleUser().has_value());
}

TEST(ThreadFsIdentityTest, SwitchesOnlyTheCallingThread) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch identities";
  const FsIdentity mine = CurrentThreadFsIdentity();
  std::promise<FsIdentity> switched;
  // Holds the other thread in its switched state until this thread has compared its own identity;
  // without it the thread could end first and the comparison would prove nothing.
  std::promise<void> checked;
  std::thread other([&] {
    SetThreadFsIdentity({12345, 12346, {12346, 20000}});
    switched.set_value(CurrentThreadFsIdentity());
    checked.get_future().wait();
  });
  EXPECT_EQ((FsIdentity{12345, 12346, {12346, 20000}}), switched.get_future().get());
  EXPECT_EQ(mine, CurrentThreadFsIdentity());  // while the other thread is switched
  checked.set_value();
  other.join();
}

TEST(ThreadFsIdentityTest, SwitchesThereAndBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch identities";
  const FsIdentity mine = CurrentThreadFsIdentity();
  // The empty name skips the group lookup, which leaves 12346 as the single group.
  ASSERT_TRUE(SetThreadFsIdentity(UserFsIdentity(12345, 12346, "")));
  EXPECT_EQ((FsIdentity{12345, 12346, {12346}}), CurrentThreadFsIdentity());
  ASSERT_TRUE(SetThreadFsIdentity(mine));
  EXPECT_EQ(mine, CurrentThreadFsIdentity());
}

TEST(ThreadFsIdentityTest, GroupsOfAUser) {
  EXPECT_EQ((std::vector<gid_t>{4242}), UserFsIdentity(4242, 4242, "").groups);
  EXPECT_EQ((std::vector<gid_t>{4242}), UserFsIdentity(4242, 4242, "no-such-user-here").groups);
  const FsIdentity root = UserFsIdentity(0, 0, "root");
  EXPECT_NE(root.groups.end(), std::find(root.groups.begin(), root.groups.end(), 0u));
}

}  // namespace
}  // namespace platform
