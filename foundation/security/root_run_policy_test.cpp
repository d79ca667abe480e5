/*
 * Gives a program and its folders different owners and modes and checks that
 * platform::IsControlledByRootOnly, MayRunProgram, the refusal log and ProcessUtils::LaunchProcess
 * treat them alike. The fixture builds a small script in a temporary folder and routes refusals
 * through RecordLine into `logged`, where the tests look for the path at fault. Handing files to
 * another user takes root, so the tests are skipped for anyone else.
 */
#include "foundation/security/root_run_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/threads/process_utils.h"
#include "foundation/threads/testdata/forked_child.h"
#include "platform/files/root_control.h"
#include "tests/support/file_test_folder.h"

namespace {

namespace fs = std::filesystem;
using file_test::kOtherGid;
using file_test::kOtherUid;
using file_test::TempFolder;
using file_test::WriteFile;

std::mutex logMutex;
// Grows with each refusal until SetUp clears it, so the tests search it and do not compare it
// whole.
std::string logged;

int RecordLine(tarvo::LogLevel, const char*, const char* category, const char*, const char*,
               const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard lock(logMutex);
  logged += std::string(category) + ": " + line + "\n";
  return 0;
}

// Has static storage because SetRootRunRefusalLog keeps the pointer and not a copy.
constexpr InstallerLogEntry kRecordingEntry{&RecordLine, "TEST"};

class RootRunPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!file_test::RunningAsRoot()) GTEST_SKIP() << "owners other than root need root";
    fs::create_directories(dir_ / "bin");
    program_ = dir_ / "bin/tool";
    // Creates the file named by its first argument, so that file's existence tells whether the
    // program ran.
    WriteFile(program_, "#!/bin/sh\ntouch \"$1\"\n");
    chmod(program_.c_str(), 0755);
    SetRootRunRefusalLog(&kRecordingEntry);
    logged.clear();
  }
  void TearDown() override { SetRootRunRefusalLog(nullptr); }

  TempFolder dir_;
  std::string program_;
};

TEST_F(RootRunPolicyTest, OnlyWhatNobodyButRootCanChangeCounts) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&, const std::string&)> change;
    const char* atFault;  // "" when root alone controls the program
  };
  const Case cases[] = {
      {"root's file in root's folders", [](const TempFolder&, const std::string&) {}, ""},
      {"file owned by another user",
       [](const TempFolder&, const std::string& p) { (void)chown(p.c_str(), kOtherUid, 0); },
       "/bin/tool"},
      {"folder owned by another user",
       [](const TempFolder& d, const std::string&) {
         (void)chown((d / "bin").c_str(), kOtherUid, kOtherGid);
       },
       "/bin"},
      {"file its group may write",
       [](const TempFolder&, const std::string& p) {
         (void)chown(p.c_str(), 0, kOtherGid);
         // Root still owns the file, but 0775 lets its group write and that group is not root's,
         // so the owner alone must not decide.
         chmod(p.c_str(), 0775);
       },
       "/bin/tool"},
      {"folder anybody may write", [](const TempFolder& d, const std::string&) {
         // Without the sticky bit anybody may replace an entry here, whoever owns it. The next
         // case adds the bit (01777), which leaves that to the owner of the entry, the owner of
         // the folder and root, so root's program counts as controlled again.
         chmod((d / "bin").c_str(), 0777);
       },
       "/bin"},
      {"sticky folder anybody may write, as /tmp",
       [](const TempFolder& d, const std::string&) { chmod((d / "bin").c_str(), 01777); }, ""},
  };
  for (const Case& c : cases) {
    // Builds the program anew and empties the log, since the previous case changed owners or modes
    // and then removed the folder.
    SetUp();
    c.change(dir_, program_);
    std::string reason;
    const bool controlled = platform::IsControlledByRootOnly(program_, reason);
    EXPECT_EQ(std::string(c.atFault).empty(), controlled) << c.name << ": " << reason;
    EXPECT_EQ(controlled, MayRunProgram(program_)) << c.name;
    if (!controlled) {
      // Position 0 means the reason begins with the path at fault, so naming the program when its
      // folder is to blame would fail.
      EXPECT_EQ(0u, reason.find(dir_.path() + c.atFault + " is owned by uid ")) << reason;
      EXPECT_NE(std::string::npos, logged.find("Refusing to run " + program_ + " as root: " +
                                               dir_.path() + c.atFault))
          << c.name << ": " << logged;
    }
    fs::remove_all(dir_ / "bin");
  }
}

TEST_F(RootRunPolicyTest, LinksAreJudgedWhereTheyLieAndWhereTheyLead) {
  // A link that only root could place, to a program another user may swap.
  fs::create_directories(dir_ / "theirs");
  // The copy stays root's own and only its folder is given away, so the reason must name the
  // folder.
  fs::copy_file(program_, dir_ / "theirs/tool");
  ASSERT_EQ(0, chown((dir_ / "theirs").c_str(), kOtherUid, kOtherGid));
  fs::create_symlink(dir_ / "theirs/tool", dir_ / "bin/to-theirs");
  // A link another user could point anywhere, to root's own program.
  fs::create_directories(dir_ / "shared");
  ASSERT_EQ(0, chown((dir_ / "shared").c_str(), kOtherUid, kOtherGid));
  fs::create_symlink(program_, dir_ / "shared/to-root");
  // Root's link to root's program.
  fs::create_symlink(program_, dir_ / "bin/to-root");

  std::string reason;
  EXPECT_FALSE(platform::IsControlledByRootOnly(dir_ / "bin/to-theirs", reason));
  // The literal holds the folder's name and the rest of the message, so the joined path reads
  // "<folder>/theirs is owned by uid 12345".
  EXPECT_EQ(0u, reason.find(dir_ / "theirs is owned by uid 12345")) << reason;
  EXPECT_FALSE(platform::IsControlledByRootOnly(dir_ / "shared/to-root", reason));
  EXPECT_EQ(0u, reason.find(dir_ / "shared is owned by uid 12345")) << reason;
  EXPECT_TRUE(platform::IsControlledByRootOnly(dir_ / "bin/to-root", reason)) << reason;
  // A path that does not exist counts as not controlled, so MayRunProgram refuses it to root too.
  EXPECT_FALSE(platform::IsControlledByRootOnly(dir_ / "bin/missing", reason));
}

TEST_F(RootRunPolicyTest, RootStartsNothingAnotherUserControlsAndOthersRunTheirOwn) {
  // Both the folder and the program go to the other user, and the log is expected to name the
  // folder. The user also needs the folder to create the marker there later.
  ASSERT_EQ(0, chown((dir_ / "bin").c_str(), kOtherUid, kOtherGid));
  ASSERT_EQ(0, chown(program_.c_str(), kOtherUid, kOtherGid));
  const std::string marker = dir_ / "bin/ran";
  int errorCode = 0;
  int exitStatus = -1;
  EXPECT_FALSE(
      ProcessUtils::LaunchProcess(program_, {marker}, errorCode, true, exitStatus, false, nullptr));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(std::string::npos,
            logged.find("RootRunPolicy: Refusing to run " + program_ + " as root: " +
                        dir_.path() + "/bin is owned by uid 12345"))
      << logged;

  // The user who owns it runs it as ever.
  testing_support::ForkedChild user([&](testing_support::ForkedChild&) {
    // The group goes first, because a process that has given up root may no longer change it. The
    // codes 10 and 11 tell a failed change of user and a failed launch apart from the script's own
    // status.
    if (setgid(kOtherGid) != 0 || setuid(kOtherUid) != 0) return 10;
    int code = 0;
    int status = -1;
    if (!ProcessUtils::LaunchProcess(program_, {marker}, code, true, status, false, nullptr)) {
      return 11;
    }
    return status;
  });
  EXPECT_EQ(0, user.Wait());
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
