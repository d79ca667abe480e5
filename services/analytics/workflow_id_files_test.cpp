/*
 * Both ways of asking for a workflow id, the installer's and the analytics senders', run here
 * against real files in a test host's home. Each test puts the file or folder into some state,
 * asks for ids, then checks the id returned, what is on disk and how many warnings were logged.
 * Loops over `kSides` hold the two sides to the same result where they should agree. Tests that
 * plant a file of their own call `makeFolders` first, because the folders exist only once the
 * program has made them.
 */
#include "services/analytics/workflow_id_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <regex>

#include "foundation/logging/logger.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace {

using file_test::LinkStatus;
using file_test::ReadFile;
using file_test::WriteFile;

// Matches 38 characters: 32 upper-case hex digits, four hyphens and two braces, the same as
// `kWorkflowIdLength`. `kDefaultWorkflowId` fails, as its first group holds letters beyond F, so a
// fallback id cannot pass for a real GUID.
bool IsBracedGuid(const std::string& id) {
  static const std::regex kForm(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  return std::regex_match(id, kForm);
}

// The id one side gives for the bootstrapper's file ("temp_wur_wid").
struct Side {
  const char* name;
  std::function<std::string(tarvo::Logger*)> bootstrapperId;
  std::function<std::string(tarvo::Logger*)> installerId;
};

// The sides number the same two files differently: 1 and 2 for the installer, 0 and 1 for
// analytics. The analytics lambdas drop the logger, so only installer calls can add to
// `warnings()`.
const Side kSides[] = {
    {"installer", [](tarvo::Logger* log) { return getWorkflowID(log, 1); },
     [](tarvo::Logger* log) { return getWorkflowID(log, 2); }},
    {"analytics", [](tarvo::Logger*) { return getAnalyticsWorkflowID(0); },
     [](tarvo::Logger*) { return getAnalyticsWorkflowID(1); }},
};

class WorkflowIdFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  // The registry was given the address of a member, so it must let go before the fixture is
  // destroyed.
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  std::string folder() const { return host_.home() + "/Library/Application Support/Zelvo/Tarvo"; }
  std::string file(const char* name = "temp_wur_wid") const { return folder() + "/" + name; }
  // Makes the folders as the program does, without leaving an id behind.
  void makeFolders() {
    // Building the path creates the folders as a side effect; the returned string is not needed.
    getWorkflowIdFilePath(1);
    // A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(0, access(folder().c_str(), F_OK));
  }
  size_t warnings() const {
    size_t count = 0;
    for (const auto& record : target_.Records()) {
      // `rfind` from position 0 matches only at the start of the message. The count covers the
      // whole test so far, not just the last call.
      if (record.message.rfind("Failed to create workflowID file at: ", 0) == 0) ++count;
    }
    return count;
  }

  file_test::ScopedTestHost host_{file_test::ScopedTestHost::HomeOwner::kOtherUserWhenRoot};
  testing_support::RecordingLogTarget target_{"WorkflowIdTest"};
  tarvo::Logger logger_{"WorkflowIdTest"};
};

TEST_F(WorkflowIdFilesTest, WithoutAFileANewIdIsStoredAndKept) {
  for (const Side& side : kSides) {
    // Each side starts without any folder, so its first call has to make the folders as well as
    // the id.
    std::filesystem::remove_all(host_.home() + "/Library");
    const std::string id = side.bootstrapperId(&logger_);
    EXPECT_TRUE(IsBracedGuid(id)) << side.name << " " << id;
    EXPECT_EQ(id, ReadFile(file())) << side.name;
    EXPECT_EQ(id, side.bootstrapperId(&logger_)) << side.name;
    const std::string installerId = side.installerId(&logger_);
    EXPECT_NE(id, installerId) << side.name;
    EXPECT_EQ(installerId, ReadFile(file("temp_ins_wur_wid"))) << side.name;
  }
  // The two sides name the same files with their own kind numbers.
  EXPECT_EQ(getWorkflowID(nullptr, 1), getAnalyticsWorkflowID(0));
  EXPECT_EQ(getWorkflowID(nullptr, 2), getAnalyticsWorkflowID(1));
  EXPECT_EQ(file("temp_ins_wur_wid"), getWorkflowIdFilePath(2));
  EXPECT_EQ(file(), getAnalyticsWorkflowIdFilePath(0));
  // Kind 3 has no file name, so nothing is appended to the folder.
  EXPECT_EQ(folder(), getWorkflowIdFilePath(3));
  EXPECT_EQ(0u, warnings());
}

TEST_F(WorkflowIdFilesTest, FoldersAndFilesMadeByRootBelongToTheConsoleUser) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to act for another user";
  getWorkflowID(&logger_, 1);
  // The path ending in ".." is the Zelvo folder, the parent that is created on the way.
  for (const std::string& path : {folder(), folder() + "/..", file()}) {
    const struct stat status = LinkStatus(path);
    EXPECT_EQ(host_.uid(), status.st_uid) << path;
    EXPECT_EQ(host_.gid(), status.st_gid) << path;
  }
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(0755u, LinkStatus(folder()).st_mode & 07777);
}

TEST_F(WorkflowIdFilesTest, OnlyTheFirst38CharactersAreReadAndTheFileIsKept) {
  ASSERT_NO_FATAL_FAILURE(makeFolders());
  // Only the length decides: 38 characters plus a line feed give the id without the line feed, and
  // the 41 characters of plain text come back cut to 38, although they are no GUID.
  for (const std::string& content : {std::string("{5A0C9E0B-2C5E-4E43-9C39-0F1D2E3A4B5C}\n"),
                                     std::string("not a workflow id but long enough to use!")}) {
    for (const Side& side : kSides) {
      // Written again for each side, so that the second does not depend on what the first left.
      WriteFile(file(), content);
      EXPECT_EQ(content.substr(0, 38), side.bootstrapperId(&logger_)) << side.name;
      EXPECT_EQ(content, ReadFile(file())) << side.name;
    }
  }
}

TEST_F(WorkflowIdFilesTest, AShortFileIsReplacedByANewId) {
  ASSERT_NO_FATAL_FAILURE(makeFolders());
  // The last group has 11 digits instead of 12, which makes 37 characters: the longest content
  // still treated as short.
  const std::string shortId = "{5A0C9E0B-2C5E-4E43-9C39-0F1D2E3A4B5}";
  ASSERT_EQ(37u, shortId.size());
  for (const Side& side : kSides) {
    WriteFile(file(), shortId);
    const std::string id = side.bootstrapperId(&logger_);
    EXPECT_TRUE(IsBracedGuid(id)) << side.name << " " << id;
    EXPECT_EQ(id, ReadFile(file())) << side.name;
  }
}

TEST_F(WorkflowIdFilesTest, ALinkAtTheFileIsReplacedByAFile) {
  ASSERT_NO_FATAL_FAILURE(makeFolders());
  // Never created, so the link dangles; if it exists afterwards, a write went through the link.
  const std::string target = host_.folder() / "elsewhere";
  for (const Side& side : kSides) {
    // On the second pass the first side's regular file is still there, and `symlink` fails on a
    // name that exists.
    std::filesystem::remove(file());
    ASSERT_EQ(0, symlink(target.c_str(), file().c_str()));
    const std::string id = side.bootstrapperId(&logger_);
    EXPECT_FALSE(file_test::IsLink(file())) << side.name;
    EXPECT_EQ(id, ReadFile(file())) << side.name;
    EXPECT_NE(0, access(target.c_str(), F_OK)) << side.name;
  }
}

TEST_F(WorkflowIdFilesTest, ALinkedFolderIsNotWritten) {
  // The user's Zelvo folder holds a link in place of Tarvo.
  ASSERT_NO_FATAL_FAILURE(makeFolders());
  const std::string target = host_.folder() / "linked";
  file_test::MakeFolder(target);
  if (file_test::RunningAsRoot()) {
    // The console user owns the target, so missing rights on it cannot be what stops the write.
    ASSERT_EQ(0, chown(target.c_str(), host_.uid(), host_.gid()));
  }
  std::filesystem::remove_all(folder());
  ASSERT_EQ(0, symlink(target.c_str(), folder().c_str()));

  for (const Side& side : kSides) {
    const std::string first = side.bootstrapperId(&logger_);
    // Two different ids show that the first was not stored.
    EXPECT_NE(first, side.bootstrapperId(&logger_)) << side.name;
    EXPECT_NE(0, access((target + "/temp_wur_wid").c_str(), F_OK)) << side.name;
  }
  // Two installer calls warn once each; the two analytics calls log nothing.
  EXPECT_EQ(2u, warnings());

  // A short file there: the installer side deletes it before its refused write, the analytics
  // side only fails to overwrite it.
  WriteFile(target + "/temp_wur_wid", "short");
  // The analytics side goes first, because the installer side removes the short file that this
  // check needs.
  getAnalyticsWorkflowID(0);
  EXPECT_EQ("short", ReadFile(target + "/temp_wur_wid"));
  getWorkflowID(&logger_, 1);
  EXPECT_NE(0, access((target + "/temp_wur_wid").c_str(), F_OK));
}

// Runs `check` in a child process that acts as the console user (dropping root when the test
// runs as root); true when it returned true.
bool InChildAsConsoleUser(const file_test::ScopedTestHost& host,
                          const std::function<bool()>& check) {
  // The child works on a copy of the memory, so warnings it records never reach the parent, and a
  // failed EXPECT there would go unnoticed; hence `check` reports through its result.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once `setuid` has given up root, the process may no longer change its
    // group.
    if (file_test::RunningAsRoot() && (setgid(host.gid()) != 0 || setuid(host.uid()) != 0)) {
      _exit(2);
    }
    // `_exit` skips exit handlers and static destructors, which belong to the parent's test run.
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  // A failed fork, a child ended by a signal and any exit code but 0 all count as false.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(WorkflowIdFilesTest, AReadOnlyFolderGivesAFreshIdOnEveryCallAndAWarning) {
  ASSERT_NO_FATAL_FAILURE(makeFolders());
  ASSERT_EQ(0, chmod(folder().c_str(), 0555));
  // As the console user itself; as root the ids are written with that user's rights too.
  auto freshEveryCall = [this] {
    const std::string first = getWorkflowID(&logger_, 1);
    const std::string second = getWorkflowID(&logger_, 1);
    // Exactly 2 holds in the parent as well, since the child's warnings stayed in the child.
    return IsBracedGuid(first) && IsBracedGuid(second) && first != second && warnings() == 2 &&
           access(file().c_str(), F_OK) != 0 &&
           getAnalyticsWorkflowID(0) != getAnalyticsWorkflowID(0);
  };
  EXPECT_TRUE(InChildAsConsoleUser(host_, freshEveryCall));
  if (file_test::RunningAsRoot()) {
    EXPECT_TRUE(freshEveryCall());
  }
}

// The log entry is a plain function without state of its own, so its lines are kept in a static
// that outlives the test.
std::vector<std::string>& EntryLines() {
  static std::vector<std::string> lines;
  return lines;
}

// An installer log entry that keeps "category: message".
int RecordEntryLine(tarvo::LogLevel, const char*, const char* category, const char*, const char*,
                    const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 characters are cut, not written past the buffer.
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  EntryLines().push_back(std::string(category) + ": " + message);
  return 0;
}

TEST_F(WorkflowIdFilesTest, TheStoreServesTheInstallersKindsAndLogsToTheInstallerLog) {
  WorkflowIdFiles store({&RecordEntryLine, "TEST"});
  EXPECT_EQ(getWorkflowID(nullptr, 1), store.getWorkflowID(1));
  EXPECT_EQ(getWorkflowID(nullptr, 2), store.getWorkflowID(2));
  EXPECT_NE(store.getWorkflowID(1), store.getWorkflowID(2));
  EXPECT_TRUE(EntryLines().empty());

  // With the file gone and the folder read-only, the id can be neither read nor stored, so each of
  // the two calls logs one line.
  std::filesystem::remove(file());
  ASSERT_EQ(0, chmod(folder().c_str(), 0555));
  const std::string fresh = store.getWorkflowID(1);
  EXPECT_NE(fresh, store.getWorkflowID(1));
  EXPECT_EQ(
      std::vector<std::string>(2, "WorkflowID: Failed to create workflowID file at: " + file()),
      EntryLines());
}

}  // namespace
