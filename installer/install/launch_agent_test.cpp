/*
 * Checks which commands the loader would run, using a temporary host folder and a runner that only
 * records. Each test builds up the agent file, the manager's socket path and the unit file step by
 * step, and calls `Load()` after a step to see what changed.
 */
#include "installer/install/launch_agent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace {

// The label is inserted without XML escaping, so it must not contain markup characters. The second
// key gives the label query a later sibling that it must not pick.
std::string AgentPlist(const std::string& label) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>" + label +
         "</string><key>RunAtLoad</key><true/></dict></plist>";
}

class LaunchAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    agentFolder_ = host_.root() + "/Library/LaunchAgents";
    runtime_ = host_.folder() / "run-user";
    file_test::MakeFolder(agentFolder_);
  }
  // Uses a new loader each time and returns one line per command, program first, in the order they
  // were run.
  std::vector<std::string> Load() {
    std::vector<std::string> runs;
    LaunchAgentLoader loader(
        [&runs](const std::string& program, const std::vector<std::string>& arguments) {
          std::string line = program;
          for (const std::string& argument : arguments) line += " " + argument;
          runs.push_back(line);
          return true;
        },
        runtime_);
    loader.loadDesktopAppLaunchAgent();
    return runs;
  }
  // An empty regular file is enough here, as the loader only asks whether the path exists and
  // never connects to it.
  void StartUserManager() {
    file_test::MakeFolder(runtime_ + "/" + std::to_string(host_.uid()) + "/systemd");
    file_test::WriteFile(runtime_ + "/" + std::to_string(host_.uid()) + "/systemd/private", "");
  }

  file_test::ScopedTestHost host_;
  std::string agentFolder_;
  std::string runtime_;
};

TEST_F(LaunchAgentTest, EnablesTheLabelledUnitInTheConsoleUsersManager) {
  file_test::WriteFile(agentFolder_ + "/com.zelvo.ZelvoOrvane.plist",
                       AgentPlist("com.zelvo.ZelvoOrvane"));
  StartUserManager();
  EXPECT_EQ("com.zelvo.ZelvoOrvane",
            LaunchAgentLoader::readAgentLabel(agentFolder_ + "/com.zelvo.ZelvoOrvane.plist"));
  // No unit file exists yet, so enable is the sole command.
  EXPECT_EQ(Load(), (std::vector<std::string>{
                        "/usr/bin/systemctl --user --machine=tester@.host enable --now "
                        "com.zelvo.ZelvoOrvane.service"}));

  // A unit shipped beside the agent file is linked first.
  file_test::WriteFile(agentFolder_ + "/com.zelvo.ZelvoOrvane.service", "[Service]\n");
  const std::vector<std::string> runs = Load();
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ("/usr/bin/systemctl --user --machine=tester@.host link " + agentFolder_ +
                "/com.zelvo.ZelvoOrvane.service",
            runs[0]);
}

// Obstacles are removed one at a time, so each empty result has a single cause.
TEST_F(LaunchAgentTest, RunsNothingWithoutAgentUserManagerOrUsableLabel) {
  EXPECT_TRUE(Load().empty());  // no agent file
  file_test::WriteFile(agentFolder_ + "/com.zelvo.ZelvoOrvane.plist",
                       AgentPlist("com.zelvo.ZelvoOrvane"));
  EXPECT_TRUE(Load().empty());  // no service manager for the user
  StartUserManager();
  // The manager is present by now, so only the label can stop the run: a leading dash, a slash, a
  // space and an empty value are each refused.
  for (const char* label : {"--global", "a/b", "x y", ""}) {
    file_test::WriteFile(agentFolder_ + "/com.zelvo.ZelvoOrvane.plist", AgentPlist(label));
    EXPECT_TRUE(Load().empty()) << label;
  }
  // A file that cannot be parsed gives an empty label and ends the same way.
  file_test::WriteFile(agentFolder_ + "/com.zelvo.ZelvoOrvane.plist", "not xml");
  EXPECT_TRUE(Load().empty());
}

}  // namespace
