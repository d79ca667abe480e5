/*
 * Runs GatewayElevation over a real HelperToolCommunicator whose platform layer is a
 * FakeElevation, so the whole path from prompt to reply is exercised without root. Each test
 * scripts the fake's authorization status, helper checks and replies, then looks at what the fake
 * recorded and at the log lines. Those lines tell apart paths that return the same value, since a
 * relaunch through the helper and one through the fallback both give true.
 */
#include "installer/ipc/gateway_elevation.h"

#include <gtest/gtest.h>

#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "installer/app/application_context.h"
#include "installer/ipc/helper_tool_communicator.h"
#include "installer/log/installer_log.h"
#include "tests/support/fake_context.h"
#include "tests/support/fake_elevation.h"
#include "tests/support/recording_log_target.h"

namespace {

using platform::HelperExchange;
using platform::HelperExchangeStatus;
using std::chrono::milliseconds;
using testing_support::FakeElevation;

// What relaunchArguments gives for the fixture's request, which has no test option; the fallback
// must receive exactly this list.
const std::vector<std::string> kArguments = {"--pipename=BRIDGE", "--locale=de_DE"};
const std::string kProgram = "/Apps/Installer.app/Contents/MacOS/Installer";

HelperExchange Replied(const std::string& text) {
  return {HelperExchangeStatus::kReplied, text};
}

// Owns the communicator and the log plumbing for one test. The request starts without ESD mode,
// and tests change single fields of it.
class GatewayElevationTest : public testing::Test {
 protected:
  GatewayElevationTest() : target_("GatewayElevationTest"), logger_("GatewayElevationTest") {
    auto elevation = std::make_unique<FakeElevation>();
    // The raw pointer is taken before ownership moves into the communicator. It stays usable only
    // while communicator_ lives.
    elevation_ = elevation.get();
    communicator_ = std::make_unique<HelperToolCommunicator>(
        std::move(elevation), HelperToolTimings{milliseconds(60000), milliseconds(1)});
    request_.bridgeName = "BRIDGE";
    request_.locale = "de_DE";
    // A set path keeps the gateway from using the test program's own executable, so the path can
    // be compared with a constant.
    request_.executablePath = kProgram;
    tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_);
    SetInstallerLogger(&logger_);
  }
  // The logger and the target are members, registered by address, so both are withdrawn here
  // before the members are destroyed.
  ~GatewayElevationTest() override {
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }

  // The gateway is new on each call, but the communicator and the fake are not, so scripted state
  // and recorded runs carry over between calls in one test.
  bool Relaunch() { return GatewayElevation(*communicator_).elevateAndLaunchProcess(request_); }

  testing_support::RecordingLogTarget target_;
  tarvo::Logger logger_;
  FakeElevation* elevation_;
  std::unique_ptr<HelperToolCommunicator> communicator_;
  RelaunchRequest request_;
};

TEST_F(GatewayElevationTest, RelaunchArguments) {
  EXPECT_EQ(kArguments, GatewayElevation::relaunchArguments(request_));
  // An empty value is still a value: the list grows from two entries to three and ends in a bare
  // "--test=".
  request_.testOption = "";
  EXPECT_EQ(3u, GatewayElevation::relaunchArguments(request_).size());
  EXPECT_EQ("--test=", GatewayElevation::relaunchArguments(request_).back());
}

TEST_F(GatewayElevationTest, RequestOfTheRun) {
  fakes::FakeNeighbours neighbours;
  ApplicationContext context(neighbours.components());
  context.locale = "ja_JP";
  const char* const withTest[] = {"Install", "--test=7"};
  ASSERT_TRUE(context.commandLineParser.parseCommandLine(2, withTest));
  // Pairs each install mode with the expected flag. Only kInstallModeESD sets it; the OEM variant
  // must not, although it is an ESD mode by name.
  const std::pair<int32_t, bool> modes[] = {{ApplicationContext::kInstallModeNormal, false},
                                            {ApplicationContext::kInstallModeESD, true},
                                            {ApplicationContext::kInstallModeOEMESD, false}};
  for (const auto& [mode, esd] : modes) {
    context.installMode = mode;
    const RelaunchRequest request = GatewayElevation::relaunchRequestFor(context, "B");
    EXPECT_EQ(esd, request.esdInstallMode) << mode;
    EXPECT_EQ((std::vector<std::string>{"--pipename=B", "--locale=ja_JP", "--test=7"}),
              GatewayElevation::relaunchArguments(request));
  }
}

// Covers a denied authorization as well as a cancelled one. Either must end the relaunch before
// the helper is looked for, and the fallback must not run.
TEST_F(GatewayElevationTest, CancelledPromptStopsEverything) {
  const std::pair<int, const char*> cases[] = {
      {platform::kAuthorizationCanceled, "Authorization cancelled by user"},
      {platform::kAuthorizationDenied, "Unable to create authorization (-60005)"}};
  for (const auto& [status, line] : cases) {
    elevation_->authorizeStatus = status;
    EXPECT_FALSE(Relaunch());
    EXPECT_TRUE(target_.Contains(line)) << line;
  }
  // Zero checks show that blessHelper was not even entered as far as its first look at the helper.
  EXPECT_EQ(0, elevation_->answeringChecks);
  EXPECT_TRUE(elevation_->requests.empty());
  EXPECT_TRUE(elevation_->privilegedRuns.empty());
}

// Every case ends in a successful relaunch, because the fallback works here. What differs is
// whether the fallback was used and which log line explains it.
TEST_F(GatewayElevationTest, HelperReplyDecidesBetweenHelperAndFallback) {
  struct Case {
    const char* what;
    std::deque<bool> answering;
    std::deque<HelperExchange> exchanges;
    bool fallback;
    const char* line;
  };
  // "SUCCESS" fails in the communicator, which compares exactly, and so shows up as status 2.
  // "Success" without a retCode passes the communicator and is turned down only by the gateway. A
  // late reply gives status 3. For "not installed", the false answer has to hold through all six
  // tries of blessHelper.
  const Case cases[] = {
      {"launched", {true}, {Replied("<output><result>Success</result><retCode>0</retCode></output>")},
       false, "Launch process was successful with retCode 0"},
      {"not installed", {false}, {}, true, "Failed to bless helper tool."},
      {"upper-case result", {true},
       {Replied("<output><result>SUCCESS</result><retCode>0</retCode></output>")}, true,
       "Failure returned by launchElevatedProcessViaHelperTool. Status: 2"},
      {"no retCode", {true}, {Replied("<output><result>Success</result></output>")}, true,
       "Invalid XML returned from OVHelperTool."},
      {"refused", {true}, {Replied("<output><result>Fail</result><errCode>E</errCode></output>")},
       true, "Failure returned by launchElevatedProcessViaHelperTool. Status: 2"},
      {"late", {true}, {{HelperExchangeStatus::kTimedOut, ""}}, true,
       "Failure returned by launchElevatedProcessViaHelperTool. Status: 3"},
  };
  for (const Case& c : cases) {
    elevation_->answering = c.answering;
    elevation_->exchanges = c.exchanges;
    // Runs recorded by the previous case would otherwise be counted in the check for exactly one
    // or zero.
    elevation_->privilegedRuns.clear();
    EXPECT_TRUE(Relaunch()) << c.what;
    EXPECT_TRUE(target_.Contains(c.line)) << c.what;
    // Asserted rather than expected, since the lines below index the first recorded run.
    ASSERT_EQ(c.fallback ? 1u : 0u, elevation_->privilegedRuns.size()) << c.what;
    if (c.fallback) {
      EXPECT_EQ(kProgram, elevation_->privilegedRuns[0].path);
      EXPECT_EQ(kArguments, elevation_->privilegedRuns[0].arguments);
    }
  }
}

TEST_F(GatewayElevationTest, FailedFallbackFailsTheRelaunch) {
  elevation_->answering = {false};
  // This is the status of the privileged run, not of the prompt. Authorization succeeds, so the
  // failure is logged by the fallback with its number, -60006.
  elevation_->privilegedStatus = platform::kAuthorizationCanceled;
  EXPECT_FALSE(Relaunch());
  EXPECT_TRUE(target_.Contains("AuthorizationExecuteWithPrivileges failed with status: -60006"));
}

TEST_F(GatewayElevationTest, EsdInstallerPassesTheLibraryToCopy) {
  request_.esdInstallMode = true;
  // The result is not checked; only the text of the request sent to the helper matters here.
  Relaunch();
  ASSERT_EQ(1u, elevation_->requests.size());
  const std::string& request = elevation_->requests[0].text;
  EXPECT_NE(std::string::npos, request.find("<destination>resources</destination>")) << request;
  // Only the tail of the source path is compared, because its front depends on where the test
  // program lies.
  EXPECT_NE(std::string::npos, request.find("/resources/ZelvoDORN.dylib</source>")) << request;
  EXPECT_TRUE(target_.Contains("ESD mode: passing DORN path to copy to resources"));

  request_.esdInstallMode = false;
  elevation_->requests.clear();
  Relaunch();
  // With nothing to copy, the request must lack the dependencies node altogether, not carry an
  // empty one.
  EXPECT_EQ(std::string::npos, elevation_->requests[0].text.find("dependencies"));
}

TEST_F(GatewayElevationTest, BlessingAheadOfNeed) {
  EXPECT_TRUE(GatewayElevation(*communicator_).blessHelperTool());
  elevation_->answering = {false};
  EXPECT_FALSE(GatewayElevation(*communicator_).blessHelperTool());
  EXPECT_TRUE(target_.Contains("Failed to bless helper tool."));
  // The helper is still set not to answer, but authorization is asked first, so the cancelled
  // prompt is what gets logged.
  elevation_->authorizeStatus = platform::kAuthorizationCanceled;
  EXPECT_FALSE(GatewayElevation(*communicator_).blessHelperTool());
  EXPECT_TRUE(target_.Contains("Authorization cancelled by user"));
  // Blessing only asks whether the helper answers; no action is sent in any of the three calls.
  EXPECT_TRUE(elevation_->requests.empty());
}

}  // namespace
