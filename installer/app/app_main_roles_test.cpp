/*
 * Runs InstallerMain inside the test process with fake neighbours in place of the real components
 * and checks which role a command line selects. SetUp lays out a bundle with a config and
 * registers the fakes, Run adds a program name and calls InstallerMain, and the tests then read
 * the shared call journal. The context is destroyed before InstallerMain returns, so the journal
 * holds teardown entries too. The launch-only test goes further and starts a real script, whose
 * record file it has to wait for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/app/app_main.h"
#include "installer/app/application_context.h"
#include "tests/support/fake_context.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace {

using file_test::MakeFolder;
using file_test::WriteFile;

// What the launched program wrote, once it has; it runs on after the installer has returned.
std::string WaitForFile(const std::string& path) {
  // Existence is enough as a signal because the launched script fills a ".part" file and renames
  // it only when it is complete.
  testing_support::WaitFor([&] { return std::filesystem::exists(path); });
  return file_test::ReadFile(path);
}

class InstallerRolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = host_.folder() / "Install.app";
    MakeFolder(bundle_ + "/Contents/Resources");
    WriteFile(bundle_ + "/Contents/Resources/config.xml",
              "<config><sapCode>ABCD</sapCode></config>");
    // Has to come before Run: the context copies the components when it is created, so a later
    // change would not reach it.
    ApplicationContext::setComponents(neighbours_.components(bundle_));
  }
  // The components sit in a process-wide singleton that outlives the fixture, so they are replaced
  // before the fakes are destroyed.
  void TearDown() override { ApplicationContext::setComponents(ContextComponents()); }

  int Run(std::vector<const char*> arguments) {
    // Takes the argv[0] place, so Run({}) passes argc 1. The array has no closing null pointer and
    // can only be read by count.
    arguments.insert(arguments.begin(), "Install");
    return InstallerMain(static_cast<int>(arguments.size()), arguments.data());
  }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  std::string bundle_;
};

TEST_F(InstallerRolesTest, UiRoleRunsTheApplicationLoopWithoutStartingTheWorkflow) {
  EXPECT_EQ(0, Run({}));
  const fakes::CallJournal& journal = neighbours_.journal;
  EXPECT_TRUE(journal.contains("ETS::sendServiceEvent(wur-launch)"));
  EXPECT_TRUE(journal.contains("ETS::sendServiceEvent(wur-workflow-start)"));
  EXPECT_TRUE(journal.contains(
      "Ingest::sendEvent(wur-workflow-start|Boot Strap|check|pell-installed|no|{})"));
  EXPECT_TRUE(journal.contains("runUIApplication()"));
  EXPECT_TRUE(journal.contains("~ViewMediator(UI)"));
  // Only the teardown's wait for a worker the UI role never started.
  EXPECT_EQ(journal.entriesStartingWith("Gateway::"),
            std::vector<std::string>{"Gateway::waitForTermination()"});
}

TEST_F(InstallerRolesTest, ElevatedChildStartsItsGatewayAndWorkflowAndWaitsForThePeer) {
  EXPECT_EQ(0, Run({"--pipename=P1"}));
  const fakes::CallJournal& journal = neighbours_.journal;
  EXPECT_TRUE(journal.contains("Ingest::sendEvent(wur-launch|Boot Strap|click|binary|child|{})"));
  EXPECT_FALSE(journal.contains("ETS::sendServiceEvent(wur-launch)"));
  EXPECT_FALSE(journal.contains("ETS::sendServiceEvent(wur-workflow-start)"));
  // This entry is what marks the role: the wait checked next is also journalled by the teardown of
  // a UI run.
  EXPECT_TRUE(journal.contains("Gateway::InitMessageGateway()"));
  EXPECT_TRUE(journal.contains("Gateway::waitForTermination()"));
  EXPECT_TRUE(journal.contains("~ViewMediator(Silent)"));
}

TEST_F(InstallerRolesTest, LaunchOnlyRunStartsTheInstalledApplicationAsTheManagerDoes) {
  const std::string program =
      host_.root() + "/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents/MacOS/Orvane";
  const std::string record = host_.folder() / "arguments";
  MakeFolder(program.substr(0, program.rfind('/')));
  // One argument per line, so the checks below can match whole arguments by their line ends.
  WriteFile(program, "#!/bin/sh\nfor a; do echo \"$a\"; done > '" + record + ".part'\n" +
                         "mv '" + record + ".part' '" + record + "'\n");
  chmod(program.c_str(), 0755);
  EXPECT_EQ(0, Run({"--workflowId=W1"}));
  EXPECT_TRUE(neighbours_.journal.contains("ETS::sendServiceEvent(wur-pell-launch)"));
  const std::string arguments = WaitForFile(record);
  // The desktop application manager's command line: visible, with the product information,
  // without the install helper's bridge, and no desktop service started by this run.
  EXPECT_EQ(0u, arguments.find("--mode=OVDI\n--wurWorkflowID=W1\n")) << arguments;
  EXPECT_NE(std::string::npos, arguments.find("--appletID=AppsPanel_BL\n")) << arguments;
  EXPECT_NE(std::string::npos, arguments.find("/productInfo.xml\n")) << arguments;
  EXPECT_NE(std::string::npos, arguments.find("--zdsPrelaunched=false\n")) << arguments;
  EXPECT_EQ(std::string::npos, arguments.find("--helperBridgeName")) << arguments;
  EXPECT_EQ(std::string::npos, arguments.find("--showwindow=false")) << arguments;
}

// The broken config stops the run before a role starts; without silent mode the exit code is still
// 0, so only the events show the failure.
TEST_F(InstallerRolesTest, PreInitialisationFailureIsReported) {
  WriteFile(bundle_ + "/Contents/Resources/config.xml", "not xml");
  EXPECT_EQ(0, Run({}));
  EXPECT_TRUE(neighbours_.journal.contains("ETS::sendServiceEvent(wur-init-failure)"));
  EXPECT_TRUE(
      neighbours_.journal.contains("Ingest::sendErrorEvent(wur-init-failure|Boot "
                                   "Strap|binary|0|nev|preinitialize-failed|0|{})"));
}

}  // namespace
