/*
 * Tests ProcessUtils against real programs such as touch, sleep, cat and sh, and judges it by
 * files on disk, exit codes, log records and the process table. The fixture gives each test a
 * fresh directory and a recording log target. Launches that are not waited for finish at their own
 * pace, so their effects are polled through Eventually, while waited launches are checked at once.
 * Tests that count children need the earlier ones to have been reaped, since the scan covers the
 * whole test process.
 */
#include "foundation/threads/process_utils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/logging/logger.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingLogTarget;

// The processes whose parent is this one (zombies included), from /proc.
std::vector<pid_t> Children() {
  // Scans every /proc entry and keeps those whose stat line names this process as parent. A zombie
  // keeps its entry until it is reaped, so an empty result means reaped, not merely ended.
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries without a readable stat, and processes that vanish during the scan, are skipped.
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold spaces or ')'. Searching from the
    // end is what makes "12 (a) b) S 1" leave " S 1", giving state S and parent 1.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
      // The entries "self" and "thread-self" have a stat line too, but their parent is our own
      // parent, so only numeric names reach stoi, which would throw on others.
      children.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
  }
  return children;
}

// A condition that another process brings about.
bool Eventually(const std::function<bool()>& condition) {
  return testing_support::WaitFor(condition);
}

// Ties the log target and the temporary directory to one test, so records and files never carry
// over to the next.
class ProcessUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    // mkdtemp replaces the XXXXXX in place, so this must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/zov-launch-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    // The registry was given a pointer to a member of this fixture, so it must let go before the
    // fixture is destroyed.
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
    fs::remove_all(dir_);
  }

  // Compares the whole message, so a launch that logs its parts as separate records has to be
  // checked part by part.
  bool Logged(tarvo::LogLevel level, const std::string& message) const {
    for (const auto& record : target_.Records()) {
      if (record.level == level && record.message == message && record.subTag == "ProcessUtils") {
        return true;
      }
    }
    return false;
  }

  RecordingLogTarget target_{"ProcessUtilsTest"};
  tarvo::Logger logger_{"ProcessUtilsTest"};
  fs::path dir_;
};

TEST_F(ProcessUtilsTest, LaunchFailuresGiveTheirErrorCodes) {
  // A file made by ofstream has no execute permission, so it exists and yet cannot be run. The
  // directory in the table below is the other path that exists but cannot be launched.
  const fs::path plainFile = dir_ / "not-executable";
  std::ofstream(plainFile) << "data";
  const struct {
    std::string path;
    int expectedError;
    std::string expectedLog;
  } cases[] = {
      {"", 1, "Inside LaunchProcess. Empty process path"},
      {(dir_ / "missing").string(), 2,
       "Inside LaunchProcess. Process does not exists at: " + (dir_ / "missing").string()},
      {dir_.string(), 3, ""},
      {plainFile.string(), 3, ""},
  };
  for (const auto& c : cases) {
    // No program or error code here yields -7, so finding it afterwards proves the variable was
    // not written.
    int error = -7;
    int status = -7;
    EXPECT_FALSE(ProcessUtils::LaunchProcess(c.path, {}, error, true, status, false, &logger_))
        << c.path;
    EXPECT_EQ(c.expectedError, error) << c.path;
    EXPECT_EQ(-7, status) << c.path;
    if (!c.expectedLog.empty()) {
      EXPECT_TRUE(Logged(50, c.expectedLog)) << c.path;
    }
  }
}

TEST_F(ProcessUtilsTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // A shell would split the first name at its space, strip the quotes of the second and expand the
  // third. touch makes one file per argument, so the file names show exactly what the child
  // received.
  const std::vector<std::string> arguments = {
      (dir_ / "two words").string(),
      (dir_ / "it's \"quoted\"").string(),
      (dir_ / "$(echo x);*").string(),
  };
  int error = -7;
  int status = -7;
  ASSERT_TRUE(ProcessUtils::LaunchProcess("/usr/bin/touch", arguments, error, true, status, false,
                                          &logger_));
  EXPECT_EQ(-7, error) << "the error code is written only on failure";
  EXPECT_EQ(0, status);
  for (const auto& argument : arguments) EXPECT_TRUE(fs::exists(argument)) << argument;
  // An argument that had been split or expanded would leave a different number of files.
  EXPECT_EQ(3, std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));

  EXPECT_TRUE(Logged(20, "Launch Process at path /usr/bin/touch"));
  // Arguments are numbered from 0 in the log, so Arg 1 is the second one.
  EXPECT_TRUE(Logged(20, "Launch Process With Arg 1 : " + arguments[1]));
  EXPECT_TRUE(Logged(30, "Launch Process With Task "));
}

TEST_F(ProcessUtilsTest, WaitingGivesTheExitStatus) {
  for (const auto& [program, expected] :
       std::vector<std::pair<std::string, int>>{{"/bin/true", 0}, {"/bin/false", 1}}) {
    int error = -7;
    int status = -7;
    // Also shows that a null logger is accepted.
    ASSERT_TRUE(ProcessUtils::LaunchProcess(program, {}, error, true, status, false, nullptr));
    EXPECT_EQ(expected, status) << program;
  }
}

TEST_F(ProcessUtilsTest, ChildNotWaitedForLeavesNoZombie) {
  int error = -7;
  int status = -7;
  // The sleep far outlasts the checks, so the child is surely still running when it is looked up
  // and must be ended by hand.
  ASSERT_TRUE(
      ProcessUtils::LaunchProcess("/bin/sleep", {"60"}, error, false, status, false, nullptr));
  EXPECT_EQ(-7, status);
  const std::vector<pid_t> children = Children();
  // The signal below goes to the first entry, so the list must hold this child and no other.
  ASSERT_EQ(1u, children.size());
  kill(children[0], SIGTERM);
  EXPECT_TRUE(Eventually([] { return Children().empty(); })) << "the ended child was not reaped";
}

TEST_F(ProcessUtilsTest, BringToFrontOnlySearchesWhereADisplayExists) {
  for (const char* display : {static_cast<const char*>(nullptr), ":99"}) {
    // Cleared in both rounds, so DISPLAY alone decides whether a display is found.
    unsetenv("WAYLAND_DISPLAY");
    if (display) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    int error = -7;
    int status = -7;
    ASSERT_TRUE(ProcessUtils::LaunchProcess("/bin/true", {}, error, true, status, true, &logger_));
    EXPECT_EQ(0, status);
  }
  const auto records = target_.Records();
  std::vector<std::string> frontLines;
  for (const auto& record : records) {
    if (record.message.find("front") != std::string::npos ||
        record.message.find("Searching") != std::string::npos) {
      frontLines.push_back(record.message);
    }
  }
  ASSERT_EQ(3u, frontLines.size());
  // A find result of 0 means the message starts with this text; the process id that follows
  // differs from run to run.
  EXPECT_EQ(0u, frontLines[0].find("No display. Not bringing PID "));
  EXPECT_EQ(0u, frontLines[1].find("Searching for application with PID "));
}

TEST_F(ProcessUtilsTest, OpenCommandPassesDashAAndTheNameToTheTool) {
  // touch takes "-a" as an option, so the application name and arguments become files.
  const std::string name = (dir_ / "My App").string();
  const std::string argument = (dir_ / "x y").string();
  // The call returns once the tool has started, perhaps before touch has made its files, hence the
  // polling.
  EXPECT_TRUE(ProcessUtils::LaunchAppWithOpenCommand(name, {argument}, &logger_, "/usr/bin/touch"));
  EXPECT_TRUE(Eventually([&] { return fs::exists(name) && fs::exists(argument); }));

  EXPECT_TRUE(Logged(20, "Launching App using command -  /usr/bin/touch "));
  EXPECT_TRUE(Logged(20, " -a"));
  EXPECT_TRUE(Logged(20, " " + name));
  // Waits for the reaping too, so that this child does not turn up in a later test's count.
  EXPECT_TRUE(Eventually([] { return Children().empty(); }));
}

TEST_F(ProcessUtilsTest, OpenCommandTakesTheToolFromThePlatformSettings) {
  EXPECT_EQ("/usr/bin/xdg-open", platform::GetPlatformSettings().toolPaths.at("open"));
  platform::PlatformSettings settings;
  settings.toolPaths["open"] = "/usr/bin/touch";
  // The replacement settings apply beyond this fixture, so the reset below is needed to give later
  // tests the default tool again.
  platform::SetPlatformSettingsForTesting(settings);
  const std::string name = (dir_ / "Configured App").string();
  EXPECT_TRUE(ProcessUtils::LaunchAppWithOpenCommand(name, {}, &logger_));
  EXPECT_TRUE(Eventually([&] { return fs::exists(name); }));
  EXPECT_TRUE(Logged(20, "Launching App using command -  /usr/bin/touch "));
  platform::ResetPlatformSettingsForTesting();
  EXPECT_TRUE(Eventually([] { return Children().empty(); }));
}

TEST_F(ProcessUtilsTest, OpenCommandReportsAToolThatCannotStart) {
  EXPECT_FALSE(
      ProcessUtils::LaunchAppWithOpenCommand("App", {}, &logger_, (dir_ / "no-open").string()));
  EXPECT_TRUE(Logged(50, "Unable to launch " + (dir_ / "no-open").string()));
}

TEST_F(ProcessUtilsTest, CaptureCollectsTheChosenStreamsWithinTheCap) {
  using Streams = ProcessUtils::CapturedStreams;
  using Result = ProcessUtils::CaptureResult;
  // The two writes come one after the other from the same shell, so a joined pipe yields "outerr"
  // in that order. Exit code 3 cannot be mistaken for success or for a general failure of 1.
  const std::string script = "printf out; printf err >&2; exit 3";
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> arguments;
    size_t cap;
    Streams streams;
    Result expectedResult;
    std::string expectedOutput;
    int expectedStatus;
  } cases[] = {
      {"output and errors", "/bin/sh", {"-c", script}, 100, Streams::kOutputAndErrors,
       Result::kComplete, "outerr", 3},
      {"output only", "/bin/sh", {"-c", script}, 100, Streams::kOutput, Result::kComplete, "out",
       3},
      // A child that waits for input would never end.
      {"empty input", "/bin/cat", {}, 100, Streams::kOutput, Result::kComplete, "", 0},
      {"exactly the cap", "/bin/sh", {"-c", "printf 1234"}, 4, Streams::kOutput, Result::kComplete,
       "1234", 0},
      // More than a pipe holds: the rest is drained, so the child still ends.
      {"beyond the cap", "/usr/bin/head", {"-c", "200000", "/dev/zero"}, 4, Streams::kOutput,
       Result::kCut, std::string(4, '\0'), 0},
      {"missing program", (dir_ / "missing").string(), {}, 100, Streams::kOutput,
       Result::kNotStarted, "kept", -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old text tells replaced from untouched: cat with empty input must leave "", while a
    // program that never started must leave "kept" and status -7.
    std::string output = "kept";
    int status = -7;
    EXPECT_EQ(c.expectedResult,
              ProcessUtils::RunAndCaptureOutput(c.path, c.arguments, output, status, c.cap,
                                                c.streams));
    EXPECT_EQ(c.expectedOutput, output);
    EXPECT_EQ(c.expectedStatus, status);
  }
  // Capturing blocks until the child has ended and been reaped, so no polling is needed here.
  EXPECT_TRUE(Children().empty());
}

}  // namespace
