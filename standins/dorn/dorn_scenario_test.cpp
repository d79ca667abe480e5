/*
 * Checks where LoadScenario takes its text from and what it makes of it: the file beside the
 * library with various owners and modes, a link in its place, the file named by the environment,
 * and no file at all. A refused file shows itself only through default values in the result, so
 * the tests write values that differ from the defaults.
 */
#include "standins/dorn/dorn_scenario.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"

namespace dorn_standin {
namespace {

using file_test::TempFolder;
using file_test::WriteFile;
using testing_support::ScopedEnvironment;

class DornScenarioTest : public ::testing::Test {
 protected:
  // No test creates this file: LoadScenario uses only the folder part of the path.
  std::string library() const { return folder_.path() + "/ZelvoDORN.dylib"; }
  std::string beside() const { return folder_.path() + "/" + kScenarioFileName; }

  TempFolder folder_;
  // Keeps a variable set in the surrounding environment from being preferred to the file beside
  // the library.
  ScopedEnvironment noVariable_{"ZOV_DORN_SCENARIO", nullptr};
};

// The file beside the library reaches an installer whose environment was cleared, but only
// when no other user could have written it.
TEST_F(DornScenarioTest, TheFileBesideTheLibraryIsTakenOnlyWhenOnlyRootCanWriteIt) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to own and give away the file";
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool taken;
  };
  const Case cases[] = {
      {"root's, read-only for others", 0, 0644, true},
      {"root's, private", 0, 0600, true},
      {"root's, others may write", 0, 0646, false},
      {"root's, its group may write", 0, 0664, false},
      {"another user's", file_test::kOtherUid, 0644, false},
  };
  for (const Case& c : cases) {
    WriteFile(beside(), "failPhase = install\nfailCode = 7\n");
    ASSERT_EQ(chown(beside().c_str(), c.owner, 0), 0);
    // Sets the exact mode, whatever the umask left when the file was written.
    ASSERT_EQ(chmod(beside().c_str(), c.mode), 0);
    const Scenario scenario = LoadScenario(library());
    EXPECT_EQ(scenario.failPhase, c.taken ? "install" : "") << c.what;
    EXPECT_EQ(scenario.failCode, c.taken ? 7 : 0) << c.what;
    unlink(beside().c_str());
  }
}

// When run as root the target has an owner and mode that would be accepted, so only the link
// itself can be the cause of the refusal.
TEST_F(DornScenarioTest, ALinkBesideTheLibraryIsNotFollowed) {
  const std::string target = folder_.path() + "/elsewhere";
  WriteFile(target, "failPhase = download\n");
  chmod(target.c_str(), 0644);
  ASSERT_EQ(symlink(target.c_str(), beside().c_str()), 0);
  EXPECT_EQ(LoadScenario(library()).failPhase, "");
}

TEST_F(DornScenarioTest, TheNamedFileComesFirstAndNoFileGivesTheDefaults) {
  EXPECT_EQ(LoadScenario(library()).failPhase, "");
  // An empty library path leaves no folder to look in, so the default of 4 steps stands.
  EXPECT_EQ(LoadScenario("").steps, 4);

  WriteFile(beside(), "failPhase = install\n");
  chmod(beside().c_str(), 0644);
  const std::string named = folder_.path() + "/named.conf";
  // "steps = 0" is raised to 1, and the last line has no '=' and is skipped without spoiling the
  // others.
  WriteFile(named, "failPhase = download\nsteps = 0\nnot a line\n");
  ScopedEnvironment variable("ZOV_DORN_SCENARIO", named.c_str());
  const Scenario scenario = LoadScenario(library());
  EXPECT_EQ(scenario.failPhase, "download");
  EXPECT_EQ(scenario.steps, 1);
}

}  // namespace
}  // namespace dorn_standin
