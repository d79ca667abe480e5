#include "identity/infra/platform_facts.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>

#include "platform/system/host_facts.h"
#include "platform/system/host_facts_fake.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

std::string KernelThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

TEST(PlatformFactsTest, ThreadNameRoundTripKeepsTheFullName) {
  std::thread([] {
    pthread_setname_np(pthread_self(), "worker");
    const std::string previous = NameCurrentThread("RecurringLogPosting");
    EXPECT_EQ("worker", previous);
    EXPECT_TRUE(std::regex_match(CurrentThreadName(),
                                 std::regex("com\\.zelvo\\.kor-RecurringLogPosting-0x[0-9a-f]+")))
        << CurrentThreadName();
    EXPECT_EQ("kor-RecurringLo", KernelThreadName());

    RestoreThreadName(previous);
    EXPECT_EQ("worker", CurrentThreadName());
    EXPECT_EQ("worker", KernelThreadName());
  }).join();
}

TEST(PlatformFactsTest, EmptyThreadNameGivesPrefixAndHandleOnly) {
  std::thread([] {
    const std::string previous = NameCurrentThread("");
    EXPECT_TRUE(std::regex_match(CurrentThreadName(), std::regex("com\\.zelvo\\.kor-0x[0-9a-f]+")))
        << CurrentThreadName();
    // A nested name gives back the full name, not what the kernel kept of it.
    const std::string full = CurrentThreadName();
    EXPECT_EQ(full, NameCurrentThread("inner"));
    RestoreThreadName(previous);
    EXPECT_EQ(previous, CurrentThreadName());
  }).join();
}

TEST(PlatformFactsTest, OSNameAndVersion) {
  std::string name;
  EXPECT_EQ(0, GetOSName(name));
  EXPECT_EQ("MAC", name);

  struct Case {
    const char* versionId;
    const char* expected;
  };
  for (const Case& test : {Case{"10.15.7", "10.15.7"}, Case{"\"11.0\"", "11.0.0"},
                           Case{"12", "12.0.0"}}) {
    platform::FakeHostFacts host;
    host.SetFile("/etc/os-release", std::string("NAME=x\nVERSION_ID=") + test.versionId + "\n");
    const platform::ScopedHostFactsOverride installed(host);
    std::string version = "kept";
    ASSERT_EQ(0, GetOSVersion(version));
    EXPECT_EQ(test.expected, version);
  }
  platform::FakeHostFacts empty;
  const platform::ScopedHostFactsOverride installed(empty);
  std::string version = "kept";
  EXPECT_EQ(1, GetOSVersion(version));
  EXPECT_EQ("kept", version);
}

TEST(PlatformFactsTest, UuidShape) {
  std::string first;
  std::string second;
  ASSERT_EQ(0, GenerateUuid(first));
  ASSERT_EQ(0, GenerateUuid(second));
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_NE(first, second);
}

TEST(PlatformFactsTest, DeviceNameFallsBackToUnknownMachine) {
  platform::FakeHostFacts host;
  const platform::ScopedHostFactsOverride installed(host);
  std::string name;
  EXPECT_EQ(255, GetDeviceName(name));
  EXPECT_EQ("unknown-machine", name);

  host.SetFile("/proc/sys/kernel/hostname", "box7\n");
  EXPECT_EQ(0, GetDeviceName(name));
  EXPECT_EQ("box7", name);
}

TEST(PlatformFactsTest, MakerFolderUnderTheSystemRoot) {
  const file_test::ScopedTestHost host;
  std::string path;
  ASSERT_EQ(0, GetMakerAppSupportFolder(path));
  EXPECT_EQ(host.root() + "/Library/Application Support/Zelvo/", path);
}

TEST(PlatformFactsTest, LogsFolderExistingIsLeftAsItIs) {
  const file_test::ScopedTestHost host;
  ASSERT_EQ(0, mkdir((host.home() + "/Library").c_str(), 0755));
  ASSERT_EQ(0, mkdir((host.home() + "/Library/Logs").c_str(), 0750));
  std::string path;
  ASSERT_EQ(0, GetUserLogsFolder(path));
  EXPECT_EQ(host.home() + "/Library/Logs", path);
  struct stat status {};
  ASSERT_EQ(0, stat(path.c_str(), &status));
  EXPECT_EQ(0750u, status.st_mode & 07777);
}

TEST(PlatformFactsTest, LogsFolderFailsWhenLibraryCannotBeMade) {
  const file_test::ScopedTestHost host;
  file_test::WriteFile(host.home() + "/Library", "a file where the folder belongs");
  std::string path = "kept";
  EXPECT_EQ(1, GetUserLogsFolder(path));
  EXPECT_EQ("kept", path);
}

// The folders a process makes in the user's home belong to that user, mode 0700: as root for
// another console user, and as that user itself.
void ExpectLogsFolderOwnedBy(const std::string& home, uid_t uid) {
  for (const std::string& folder : {home + "/Library", home + "/Library/Logs"}) {
    struct stat status {};
    ASSERT_EQ(0, stat(folder.c_str(), &status)) << folder;
    EXPECT_EQ(uid, status.st_uid) << folder;
    EXPECT_EQ(0700u, status.st_mode & 07777) << folder;
  }
}

TEST(PlatformFactsTest, LogsFolderMadeByRootBelongsToTheConsoleUser) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to act for another user";
  const file_test::ScopedTestHost host(file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot);
  std::string path;
  ASSERT_EQ(0, GetUserLogsFolder(path));
  EXPECT_EQ(host.home() + "/Library/Logs", path);
  ExpectLogsFolderOwnedBy(host.home(), file_test::kOtherUid);
}

TEST(PlatformFactsTest, LogsFolderMadeByTheUserItself) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to become another user";
  const file_test::ScopedTestHost host(file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot);
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // The console user is the process's own user now.
    if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) _exit(2);
    std::string path;
    _exit(GetUserLogsFolder(path) == 0 && path == host.home() + "/Library/Logs" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ExpectLogsFolderOwnedBy(host.home(), file_test::kOtherUid);
}

TEST(PlatformFactsTest, ProbesReportNothing) {
  bool flag = true;
  EXPECT_EQ(0, DetectVdiMarker(flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_EQ(0, DetectOsUserAccountInDomain(flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_EQ(0, DetectVirtualEnvironment(flag));
  EXPECT_FALSE(flag);
}

}  // namespace
}  // namespace zelvo::kor::internal
