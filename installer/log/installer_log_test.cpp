/*
 * Tests the installer log end to end: records go in through InstallerLogHook and are read back
 * from the log file. Each test holds an InstallerLogSetup in an inner scope, so its destructor has
 * written the end banner before the file is read. Expected line counts therefore include two
 * banners for each setup that lived.
 */
#include "installer/log/installer_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logging/log_test_support.h"
#include "installer/log/installer_log_setup.h"

namespace {

using log_test::ReadLines;

class InstallerLogTest : public ::testing::Test {
 protected:
  std::string LogPath() const { return home_.defaultFolder() + "/NEV.log"; }

  // The thread and effective user id columns as the calling thread's own records show them, so
  // only records written by the test's thread can be compared with it.
  static std::string Ids() {
    return std::to_string(gettid()) + " | " + std::to_string(geteuid()) + " | ";
  }

  log_test::LogHome home_;
};

// Calls the hook as installer code does, with an empty text for the unused argument; -1 tells a
// missing function from the callback's constant 0.
template <typename... Args>
int CallHook(int level, const char* category, const char* tag, const char* format, Args... args) {
  if (InstallerLogHook.function == nullptr) return -1;
  return InstallerLogHook.function(level, InstallerLogHook.module, category, "", tag, format,
                                   args...);
}

// Of the four calls only one is recorded: the first and the last find no logger, and level 20 is
// below the target's INFO level. The file then holds 3 lines, the two banners and x=5.
TEST_F(InstallerLogTest, RecordsCarryTheCallersNamesBetweenTheBanners) {
  EXPECT_EQ(0, CallHook(30, "Main", "", "before the log exists"));
  {
    InstallerLogSetup setup(false);
    EXPECT_EQ(0, CallHook(30, "WorkflowManager", "InitError", "x=%d", 5));
    EXPECT_EQ(0, CallHook(20, "WorkflowManager", "", "debug is below INFO"));
  }
  EXPECT_EQ(0, CallHook(50, "Main", "", "after the log is gone"));

  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(3u, lines.size());
  // The comparison begins at offset 21, which leaves the start of the line unchecked.
  EXPECT_EQ(" | [INFO] |  | Setup | Setup | ApplicationContext |  |  | " + Ids() +
                "*********************** Workflow start. Version: 2.3.0.17 "
                "**************************",
            lines[0].substr(21));
  EXPECT_EQ(" | [INFO] |  | Setup | NEVB | WorkflowManager | InitError | NEVB | " + Ids() + "x=5",
            lines[1].substr(21));
  EXPECT_NE(std::string::npos,
            lines[2].find("*********************** Workflow end. Version: 2.3.0.17 "
                          "**************************"));
}

TEST_F(InstallerLogTest, TheClosingLineComesLastAfterTheEndBanner) {
  {
    InstallerLogSetup setup(false);
    setup.setClosingLine("Installation failed with error code: 42");
    CallHook(30, "ApplicationContext", "", "teardown");
  }
  const std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(4u, lines.size());
  EXPECT_NE(std::string::npos, lines[2].find("Workflow end."));
  EXPECT_NE(std::string::npos, lines[3].find(" | [INFO] | ")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(" | " + Ids() + "Installation failed with error code: 42"))
      << lines[3];
}

TEST_F(InstallerLogTest, AnElevatedProcessLogsAsAdminAndADebugMarkerOpensDebug) {
  {
    InstallerLogSetup first(false);  // makes the user's Logs folder
  }
  log_test::WriteFile(home_.userLogs() + "/NEV.debug", "");
  {
    InstallerLogSetup setup(true);
    CallHook(20, "Main", "", "debug line");
  }
  const std::vector<std::string> lines = ReadLines(LogPath());
  // The second setup appends to the first one's file: 2 banners, then a start banner, the debug
  // line and an end banner make 5, with the debug line at index 3.
  ASSERT_EQ(5u, lines.size());
  EXPECT_NE(std::string::npos, lines[3].find("[DEBUG] |  | Admin | NEVB | Main |  | NEVB | "));
}

TEST_F(InstallerLogTest, ThreadsKeepTheirOwnCategory) {
  {
    InstallerLogSetup setup(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        const std::string category = "Category" + std::to_string(t);
        for (int i = 0; i < 200; ++i) CallHook(30, category.c_str(), "", "%d", t);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  const std::vector<std::string> lines = ReadLines(LogPath());
  // 4 threads with 200 records each, plus 2 banners.
  ASSERT_EQ(802u, lines.size());
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The message is the thread's number, so the text after the last separator says which category
    // the same line must carry.
    const std::string t = line.substr(line.rfind(" | ") + 3);
    EXPECT_NE(std::string::npos, line.find(" | NEVB | Category" + t + " |  | NEVB | ")) << line;
  }
}

TEST_F(InstallerLogTest, SupportFoldersAreMadeForTheConsoleUser) {
  { InstallerLogSetup setup(false); }
  const std::string support = home_.home() + "/Library/Application Support/Zelvo";
  for (const std::string& folder : {support, support + "/Tarvo"}) {
    const struct stat status = log_test::LinkStatus(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(0755u, status.st_mode & 07777) << folder;
    EXPECT_EQ(home_.uid(), status.st_uid) << folder;
  }
}

}  // namespace
