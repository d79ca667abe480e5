/*
 * Runs the engine log against a temporary home and reads back the file it writes. The tests cover
 * the log's life from first line to release and reopening, and the ownership check made for a root
 * process.
 */
#include "download/engine/engine_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace dle {
namespace {

using file_test::ReadFile;
using file_test::WriteFile;

class EngineLogTest : public ::testing::Test {
 protected:
  // The body runs before host_ is destroyed, so the log is released while its folder still exists.
  ~EngineLogTest() override { ReleaseEngineLog(); }
  std::string Folder() const { return host_.home() + "/Library/Logs/Orvane/ZOV/ZelvoDownload"; }
  std::string LogPath() const { return Folder() + "/DLM.log"; }

  file_test::ScopedTestHost host_{file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot};
};

TEST_F(EngineLogTest, FirstLineCreatesTheLogAndALineAfterReleaseCreatesItAgain) {
  EngineLog(30, "first %d", 1);
  // Level 10 lies below the target's information level of 30, so the line is dropped.
  EngineLog(10, "detail stays out");
  EXPECT_NE(ReadFile(LogPath()).find("first 1"), std::string::npos);
  EXPECT_EQ(ReadFile(LogPath()).find("detail stays out"), std::string::npos);
  const struct stat folder = file_test::LinkStatus(Folder());
  EXPECT_EQ(folder.st_uid, host_.uid());
  EXPECT_EQ(folder.st_mode & 07777, 0755u);

  tarvo::Logger* logger = GetEngineLogger();
  CreateEngineLog();
  EXPECT_EQ(GetEngineLogger(), logger);

  // The second release finds nothing created and returns.
  ReleaseEngineLog();
  ReleaseEngineLog();
  EngineLog(50, "second");
  const std::string text = ReadFile(LogPath());
  // The earlier line survives, since the reopened log is appended to.
  EXPECT_NE(text.find("first 1"), std::string::npos);
  EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(EngineLogTest, RootNeverWritesThroughALinkOrIntoAStrangersFile) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root";
  file_test::MakeUserFolder(host_.home() + "/Library/Logs/Orvane/ZOV/ZelvoDownload");
  const std::string victim = host_.folder() / "victim";
  WriteFile(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), LogPath().c_str()), 0);
  EngineLog(30, "through a link");
  EXPECT_EQ(ReadFile(victim), "keep");
  // The owner is checked when the log is created, so each new situation needs a release first.
  ReleaseEngineLog();

  unlink(LogPath().c_str());
  WriteFile(LogPath(), "stranger's\n");
  ASSERT_EQ(chown(LogPath().c_str(), 54321, 54321), 0);
  EngineLog(30, "into a stranger's file");
  EXPECT_EQ(ReadFile(LogPath()), "stranger's\n");
  ReleaseEngineLog();

  ASSERT_EQ(chown(LogPath().c_str(), host_.uid(), host_.gid()), 0);
  EngineLog(30, "into the user's file");
  EXPECT_NE(ReadFile(LogPath()).find("into the user's file"), std::string::npos);
}

}  // namespace
}  // namespace dle
