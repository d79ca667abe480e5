/*
 * Checks, as root and with a made-up console user, that the guard changes whose rights the calling
 * thread uses for files, and for how long. Three folders with different modes show which rights
 * are in force: creating a file in each either works or fails with EACCES.
 */
#include "foundation/files/switch_to_login_user_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "platform/session/console_user.h"
#include "platform/session/thread_fs_identity.h"
#include "tests/support/file_test_folder.h"

namespace {

using file_test::kOtherGid;
using file_test::kOtherUid;

// Creates a file and reports errno (0 on success).
int Create(const std::string& path) {
  // O_EXCL makes a file that already exists an error, so 0 means that this call created it with
  // the present identity.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

class SwitchToLoginUserGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves out the test body, but TearDown still runs.
    if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    platform::SetConsoleUserForTesting(
        platform::ConsoleUser{kOtherUid, kOtherGid, "tester", temp_ / "home"});
    userFolder_ = temp_ / "user";
    rootFolder_ = temp_ / "root";
    file_test::MakeUserFolder(userFolder_, 0700);
    file_test::MakeFolder(rootFolder_, 0755);
    rootGroupFolder_ = temp_ / "root-group";
    // Open to its group but not to others, so it tells whether the thread has kept root's group
    // memberships after the user id changed.
    file_test::MakeFolder(rootGroupFolder_, 0770);
  }
  void TearDown() override { platform::ResetConsoleUserForTesting(); }

  file_test::TempFolder temp_;
  std::string userFolder_;
  std::string rootFolder_;
  std::string rootGroupFolder_;
};

TEST_F(SwitchToLoginUserGuardTest, ActsWithTheConsoleUsersRightsOnlyInsideTheScope) {
  {
    const SwitchToLoginUserGuard guard;
    EXPECT_EQ(0, Create(userFolder_ + "/as-user"));
    EXPECT_EQ(EACCES, Create(rootFolder_ + "/as-user"));  // root's rights are gone
    EXPECT_EQ(EACCES, Create(rootGroupFolder_ + "/as-user"));  // and so are root's groups
  }
  // Ownership is looked up after the scope, with the old identity back.
  EXPECT_EQ(kOtherUid, file_test::LinkStatus(userFolder_ + "/as-user").st_uid);
  EXPECT_EQ(kOtherGid, file_test::LinkStatus(userFolder_ + "/as-user").st_gid);
  EXPECT_EQ(0, Create(rootFolder_ + "/as-root"));
  EXPECT_EQ(0u, file_test::LinkStatus(rootFolder_ + "/as-root").st_uid);
}

TEST_F(SwitchToLoginUserGuardTest, OtherThreadsKeepTheirIdentity) {
  // The two promises hold the worker inside its guard while the main thread looks at its own
  // identity.
  std::promise<void> switched;
  std::promise<void> checked;
  std::thread worker([&] {
    const SwitchToLoginUserGuard guard;
    switched.set_value();
    checked.get_future().wait();
  });
  switched.get_future().wait();
  // These are EXPECT checks because an ASSERT would return early, leaving the worker waiting and
  // its thread object joinable, which ends the program.
  EXPECT_EQ(0u, platform::CurrentThreadFsIdentity().uid);
  EXPECT_EQ(0, Create(rootFolder_ + "/while-switched"));
  checked.set_value();
  worker.join();
}

TEST_F(SwitchToLoginUserGuardTest, NestsAndRestores) {
  const platform::FsIdentity before = platform::CurrentThreadFsIdentity();
  {
    const SwitchToLoginUserGuard outer;
    {
      const SwitchToLoginUserGuard inner;
      EXPECT_EQ(kOtherUid, platform::CurrentThreadFsIdentity().uid);
    }
    // The inner guard is gone but switched nothing itself, so the thread must still act as the
    // user.
    EXPECT_EQ(kOtherUid, platform::CurrentThreadFsIdentity().uid);
  }
  EXPECT_EQ(before, platform::CurrentThreadFsIdentity());
}

TEST_F(SwitchToLoginUserGuardTest, NobodyLoggedInSwitchesNothing) {
  // Without a console user the guard still takes the lock but leaves the identity alone.
  platform::SetConsoleUserForTesting(std::nullopt);
  const SwitchToLoginUserGuard guard;
  EXPECT_EQ(0u, platform::CurrentThreadFsIdentity().uid);
}

}  // namespace
