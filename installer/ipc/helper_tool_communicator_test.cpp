/*
 * Runs HelperToolCommunicator against a FakeElevation. A test scripts the fake through answering
 * and exchanges, calls the communicator, then reads back the requests and answeringChecks that the
 * fake recorded. Statuses are written as plain numbers, so 4 is kStatusSuccess and 2 is
 * kStatusFailed. The last two tests also override platform settings or host facts, which live
 * outside the fixture.
 */
#include "installer/ipc/helper_tool_communicator.h"

#include <gtest/gtest.h>

#include "platform/settings/platform_settings.h"
#include "platform/system/host_facts_fake.h"
#include "tests/support/fake_elevation.h"

namespace {

using platform::HelperExchange;
using platform::HelperExchangeStatus;
using std::chrono::milliseconds;
using testing_support::FakeElevation;

class HelperToolCommunicatorTest : public testing::Test {
 protected:
  HelperToolCommunicatorTest() {
    auto elevation = std::make_unique<FakeElevation>();
    // The raw pointer is taken before the move, because the communicator owns the fake afterwards.
    // It stays valid only as long as communicator_ lives.
    elevation_ = elevation.get();
    // The reply wait is 60000 ms because a test below compares that value; the 1 ms bless pause
    // keeps the six tries quick.
    communicator_ = std::make_unique<HelperToolCommunicator>(
        std::move(elevation), HelperToolTimings{milliseconds(60000), milliseconds(1)});
  }

  FakeElevation* elevation_;
  std::unique_ptr<HelperToolCommunicator> communicator_;
};

// The whole text is compared, so indentation, element order and the final newline count. The
// less-than sign in the first argument must come out escaped, and the empty argument must keep its
// own cmdArg element, or the program would receive one argument fewer.
TEST_F(HelperToolCommunicatorTest, ActionXmlListsArgumentsPathWaitAndCopies) {
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<action>\n"
      "  <actionType>createProcess</actionType>\n"
      "  <actionArgs>\n"
      "    <cmdArgs>\n"
      "      <cmdArg>--pipename=a&lt;b</cmdArg>\n"
      "      <cmdArg/>\n"
      "    </cmdArgs>\n"
      "    <processPath>/Apps/I.app/Contents/MacOS/I</processPath>\n"
      "    <waitForFinish>false</waitForFinish>\n"
      "    <dependencies>\n"
      "      <file>\n"
      "        <source>/m/resources/ZelvoDORN.dylib</source>\n"
      "        <destination>resources</destination>\n"
      "      </file>\n"
      "      <folder>\n"
      "        <source>/m/f</source>\n"
      "        <destination>d</destination>\n"
      "      </folder>\n"
      "    </dependencies>\n"
      "  </actionArgs>\n"
      "</action>\n",
      BuildCreateProcessAction("/Apps/I.app/Contents/MacOS/I", {"--pipename=a<b", ""}, false,
                               {{"/m/resources/ZelvoDORN.dylib", "resources"}}, {{"/m/f", "d"}}));
  // With nothing to copy, the dependencies element is left out, while an empty argument list still
  // leaves an empty cmdArgs element.
  const std::string bare = BuildCreateProcessAction("/p", {}, true, {}, {});
  EXPECT_NE(std::string::npos, bare.find("<cmdArgs/>"));
  EXPECT_NE(std::string::npos, bare.find("<waitForFinish>true</waitForFinish>"));
  EXPECT_EQ(std::string::npos, bare.find("dependencies"));
}

TEST_F(HelperToolCommunicatorTest, RoundTripStatuses) {
  struct Case {
    const char* what;
    HelperExchange exchange;
    int status;
    std::string reply;
  };
  const std::string failReply = "<result>Fail</result>";
  // The last column is a fragment to find in the reply, not the whole reply. Without an answer the
  // communicator supplies a Fail result itself, so the first three rows differ only in status.
  // With an answer, only the exact text Success gives 4; SUCCESS gives 2.
  const Case cases[] = {
      {"no helper", {HelperExchangeStatus::kNoConnection, ""}, 0, failReply},
      {"broken connection", {HelperExchangeStatus::kTransportError, ""}, 1, failReply},
      {"late reply", {HelperExchangeStatus::kTimedOut, ""}, 3, failReply},
      {"success",
       {HelperExchangeStatus::kReplied, "<output><result>Success</result><retCode>0</retCode></output>"},
       4,
       "<retCode>0</retCode>"},
      {"result compared exactly",
       {HelperExchangeStatus::kReplied, "<output><result>SUCCESS</result><retCode>0</retCode></output>"},
       2,
       "<result>SUCCESS</result>"},
      {"failure",
       {HelperExchangeStatus::kReplied, "<output><result>Fail</result><errCode>X</errCode></output>"},
       2,
       "<errCode>X</errCode>"},
      {"not XML", {HelperExchangeStatus::kReplied, "garbage"}, 2, "garbage"},
  };
  for (const Case& c : cases) {
    elevation_->exchanges = {c.exchange};
    std::string reply;
    EXPECT_EQ(c.status, communicator_->launchProcessViaHelperTool("/p", {"a"}, false, reply, {}, {}))
        << c.what;
    EXPECT_NE(std::string::npos, reply.find(c.reply)) << c.what << ": " << reply;
    // Every reply that parses is marked as not coming from the fallback.
    EXPECT_EQ(c.reply != "garbage", reply.find("<usedFallback>false</usedFallback>") !=
                                        std::string::npos)
        << c.what;
  }
}

TEST_F(HelperToolCommunicatorTest, WaitsWithoutLimitOnlyWhenTheActionAsks) {
  // A nullopt timeout means waiting without limit. Case does not matter here, so TRUE counts as
  // true, but yes does not and gets the 60000 ms limit.
  const std::pair<const char*, std::optional<milliseconds>> cases[] = {
      {"false", milliseconds(60000)}, {"TRUE", std::nullopt}, {"true", std::nullopt},
      {"yes", milliseconds(60000)}};
  for (const auto& [wait, timeout] : cases) {
    std::string reply;
    communicator_->sendMessageToHelperTool(
        std::string("<action><actionArgs><waitForFinish>") + wait +
            "</waitForFinish></actionArgs></action>",
        reply);
    // The fake's requests pile up over the rounds, so the one just sent is the last.
    EXPECT_EQ(timeout, elevation_->requests.back().timeout) << wait;
  }
}

TEST_F(HelperToolCommunicatorTest, BlessingTriesSixTimes) {
  AuthorizationRef authorization{platform::kAuthorizationSuccess};
  elevation_->answering = {false};
  EXPECT_FALSE(communicator_->blessHelper(authorization));
  EXPECT_EQ(6, elevation_->answeringChecks);

  // The counter runs on across calls and is cleared by hand. The tool answers at the third check,
  // so blessing must stop there.
  elevation_->answeringChecks = 0;
  elevation_->answering = {false, false, true};
  EXPECT_TRUE(communicator_->blessHelper(authorization));
  EXPECT_EQ(3, elevation_->answeringChecks);

  // A cancelled authorization fails before the tool is asked at all, hence no checks.
  elevation_->answeringChecks = 0;
  EXPECT_FALSE(communicator_->blessHelper(AuthorizationRef{platform::kAuthorizationCanceled}));
  EXPECT_EQ(0, elevation_->answeringChecks);
}

TEST_F(HelperToolCommunicatorTest, ReBlessingStartsTheSuitesInstallerWhateverTheOutcome) {
  platform::PlatformSettings settings;
  settings.systemRoot = "/nonexistent-root";
  platform::SetPlatformSettingsForTesting(settings);
  EXPECT_EQ(4, communicator_->reBlessHelperToolUsingWUR());
  // Restored before the ASSERT below, which leaves the test at once on failure and would otherwise
  // pass the changed root on to later tests.
  platform::ResetPlatformSettingsForTesting();
  ASSERT_EQ(1u, elevation_->requests.size());
  const std::string& request = elevation_->requests[0].text;
  EXPECT_NE(std::string::npos,
            request.find("<processPath>/nonexistent-root/Applications/Utilities/Zelvo Orvane/Utils/"
                         "Orvane Installer.app/Contents/MacOS/Install</processPath>"))
      << request;
  EXPECT_NE(std::string::npos, request.find("<cmdArg>--mode=blessHelper</cmdArg>"));
  EXPECT_NE(std::string::npos, request.find("<waitForFinish>false</waitForFinish>"));

  // Without a helper tool to ask, nothing is sent and nothing logged as an error.
  elevation_->answering = {false};
  EXPECT_EQ(4, communicator_->reBlessHelperToolUsingWUR());
  EXPECT_EQ(1u, elevation_->requests.size());
}

TEST_F(HelperToolCommunicatorTest, OldSystemsHaveNoHelperTool) {
  platform::FakeHostFacts host;
  host.SetFile("/etc/os-release", "VERSION_ID=\"10.7\"\n");
  // Declared after host, so the override ends before the object it refers to is destroyed.
  platform::ScopedHostFactsOverride use(host);
  EXPECT_FALSE(communicator_->isXPCSupported());
  EXPECT_FALSE(communicator_->blessHelper(AuthorizationRef{platform::kAuthorizationSuccess}));
  EXPECT_EQ(2, communicator_->reBlessHelperToolUsingWUR());
  EXPECT_TRUE(elevation_->requests.empty());
  // The boundary lies between 10.7 and 10.8. The same communicator must now say yes, so the
  // version cannot be remembered from the first call.
  host.SetFile("/etc/os-release", "VERSION_ID=\"10.8\"\n");
  EXPECT_TRUE(communicator_->isXPCSupported());
}

}  // namespace
