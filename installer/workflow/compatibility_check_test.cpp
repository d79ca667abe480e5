/*
 * Tests the compatibility check against a fake catalogue, fake OS facts and small JavaScript texts
 * that are really run. Range matching is tested alone as a static function, a single script's
 * verdict through runCompatibilityScript, and the walk over the versions through the Check helper.
 * The walk tests fill the catalogue and, where ranges matter, set the running OS, then look at the
 * result and at what was recorded on the way.
 */
#include "installer/workflow/compatibility_check.h"

#include <gtest/gtest.h>

#include <chrono>

#include "installer/workflow/script_runner_test_setting.h"
#include "installer/workflow/workflow_test_fixture.h"
#include "platform/system/host_facts_fake.h"

namespace {

constexpr std::chrono::milliseconds kScriptTimeLimit{200};

// A script whose checkCompatibility returns `result` as it stands (a JavaScript expression).
std::string ScriptReturning(const std::string& result) {
  return "function checkCompatibility(clientInfo, hardware) { return " + result + "; }";
}

// Builds an answer with two fixed failing entries, A and B, whatever the verdict. A success
// carries them too, so the tests can see that the check then leaves them out.
std::string Verdict(const std::string& checkResult, const std::string& action = "") {
  return ScriptReturning(
      "JSON.stringify({checkResult: '" + checkResult + "', action: '" + action +
      "', failingList: [{type: 'A', message: 'needs A'}, {type: 'B', message: 'needs B'}]})");
}

class CompatibilityCheckTest : public WorkflowTest {
 protected:
  void SetUp() override {
    WorkflowTest::SetUp();
    UseBuiltScriptRunner();
    check_ = std::make_unique<CompatibilityCheck>(*context_, kScriptTimeLimit);
  }
  void TearDown() override { check_.reset(); }

  fakes::FakeProductsData& catalogue() { return *neighbours_.products; }
  // The running OS as the check reads it.
  void RunOn(const std::string& version) {
    host_facts_.SetFile("/etc/os-release", "VERSION_ID=\"" + version + "\"\n");
    use_host_facts_.emplace(host_facts_);
  }

  struct Outcome {
    int result = -1;
    CompatibilityReason reason;
    std::string minimumOS;
    AnalyticsParams ets;
    AnalyticsParams ingest;
  };
  // Starts from empty maps each time, so a second Check in the same test does not add to the first
  // one's properties.
  Outcome Check() {
    Outcome outcome;
    outcome.result =
        check_->checkSystemCompatibility(outcome.reason, outcome.minimumOS, outcome.ets,
                                         outcome.ingest);
    return outcome;
  }

  platform::FakeHostFacts host_facts_;
  // Declared after host_facts_, so it is destroyed first and the override ends before the facts it
  // was built from.
  std::optional<platform::ScopedHostFactsOverride> use_host_facts_;
  std::unique_ptr<CompatibilityCheck> check_;
};

// Each case starts with an empty minimum. The second and third use the same ranges and both expect
// 10.13, because a range lowers the minimum before it is known whether it matches.
TEST(CompatibilityCheckRangesTest, MatchesEveryRangeForm) {
  struct Case {
    std::vector<std::string> ranges;
    const char* current;
    bool matches;
    const char* minimum;
  };
  const Case cases[] = {
      {{}, "10.12.6", true, ""},
      {{"10.13-10.15", "11.0-"}, "10.12.6", false, "10.13"},
      {{"10.13-10.15", "11.0-"}, "10.14.2", true, "10.13"},
      {{"10.13-10.15", "11.0-"}, "12.1.0", true, "10.13"},
      // The running version always has three numbers, and 10.14 sorts before 10.14.0.
      {{"10.14"}, "10.14.0", false, "10.14"},
      {{"10.14.0"}, "10.14.0", true, "10.14.0"},
      {{"10.13-10.15"}, "10.15.1", false, "10.13"},
      {{"10.13-10.15.9"}, "10.15.1", true, "10.13"},
      {{"10.13-10.15.9"}, "10.13.0", true, "10.13"},
      // Both bounds belong to the range: an upper one equal to the running version fits.
      {{"10.13-10.15.1"}, "10.15.1", true, "10.13"},
      {{"10.15.1-10.16"}, "10.15.1", true, "10.15.1"},
      {{"10.11-10.12", "10.14-"}, "10.13.1", false, "10.11"},
      {{"10.14-", "10.9-10.10"}, "10.8.0", false, "10.9"},
      // No lower bound: anything up to the upper one, and no minimum to show.
      {{"-10.15"}, "10.4.0", true, ""},
      {{"", "11.0-"}, "11.2.0", true, "11.0"},
      {{"1-2-3"}, "1.5.0", false, ""},
  };
  for (const Case& c : cases) {
    std::string minimum;
    EXPECT_EQ(CompatibilityCheck::checkOSRanges(c.ranges, c.current, minimum), c.matches)
        << c.current << " in " << testing::PrintToString(c.ranges);
    EXPECT_EQ(minimum, c.minimum) << testing::PrintToString(c.ranges);
  }
}

// Runs one script per case and compares its verdict with all it wrote. A reason code of -1 means
// that no warn or fail was reached: the run failed, the answer was no JSON object, or its
// checkResult was success or unknown.
TEST_F(CompatibilityCheckTest, ScriptVerdicts) {
  struct Case {
    const char* name;
    std::string script;
    int verdict;
    int32_t reasonCode;
    std::vector<std::string> messages;
    const char* failingTypes;
  };
  // The unknown verdict maybe still delivers its messages, since the failing list is read before
  // warn and fail are told apart, while success returns before the list is read. In the odd list,
  // {type: {}} and 7 each yield an empty type and message, which gives " ," when joined.
  const Case cases[] = {
      {"success", Verdict("success"), CompatibilityCheck::kScriptSuccess, -1, {}, ""},
      {"warn", Verdict("warn"), CompatibilityCheck::kScriptWarn, 0, {"needs A", "needs B"}, "A ,B"},
      {"block", Verdict("fail", "block"), CompatibilityCheck::kScriptFailBlock, 1,
       {"needs A", "needs B"}, "A ,B"},
      {"fail", Verdict("fail", "notify"), CompatibilityCheck::kScriptFailNoBlock, 1,
       {"needs A", "needs B"}, "A ,B"},
      {"other verdict", Verdict("maybe"), CompatibilityCheck::kScriptNoVerdict, -1,
       {"needs A", "needs B"}, "A ,B"},
      {"throw", ScriptReturning("(function() { throw new Error('boom'); })()"),
       CompatibilityCheck::kScriptNoVerdict, -1, {}, ""},
      {"number", ScriptReturning("42"), CompatibilityCheck::kScriptNoVerdict, -1, {}, ""},
      {"not json", ScriptReturning("'success'"), CompatibilityCheck::kScriptNoVerdict, -1, {}, ""},
      {"json array", ScriptReturning("'[1]'"), CompatibilityCheck::kScriptNoVerdict, -1, {}, ""},
      {"deep json", ScriptReturning("'['.repeat(100000)"), CompatibilityCheck::kScriptNoVerdict, -1,
       {}, ""},
      {"syntax error", "function checkCompatibility( {", CompatibilityCheck::kScriptNoVerdict, -1,
       {}, ""},
      {"no function", "var x = 1;", CompatibilityCheck::kScriptNoVerdict, -1, {}, ""},
      {"empty", "", CompatibilityCheck::kScriptNoVerdict, -1, {}, ""},
      {"odd failing list",
       ScriptReturning("JSON.stringify({checkResult: 'warn', failingList: [{type: {}}, 7]})"),
       CompatibilityCheck::kScriptWarn, 0, {"", ""}, " ,"},
  };
  for (const Case& c : cases) {
    CompatibilityReason reason;
    std::string failingTypes;
    EXPECT_EQ(check_->runCompatibilityScript(c.script, reason, failingTypes), c.verdict) << c.name;
    EXPECT_EQ(reason.code, c.reasonCode) << c.name;
    EXPECT_EQ(reason.messages, c.messages) << c.name;
    EXPECT_EQ(failingTypes, c.failingTypes) << c.name;
  }
}

// The script does not return by itself, so only the limit of 200 ms of CPU time can end the run;
// the missing answer must then count as no verdict and not as a refusal.
TEST_F(CompatibilityCheckTest, EndlessScriptRunsOutOfTimeAndCountsAsNoVerdict) {
  CompatibilityReason reason;
  std::string failingTypes;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check_->runCompatibilityScript(
                "function checkCompatibility() { for (;;) {} }", reason, failingTypes),
            CompatibilityCheck::kScriptNoVerdict);
  // Under the default limit the script would have used that much CPU time before it stopped;
  // the bound is no tighter, whatever the load.
  EXPECT_LT(std::chrono::steady_clock::now() - start, JSUtils::kDefaultTimeLimit);
}

// The summary is fetched on the thread and the script run right after, without waiting here,
// because the run itself joins the thread. The script checks both arguments from the inside and
// answers fail with block if one is wrong, so kScriptSuccess shows that the context, the locale
// and a non-empty hardware object arrived.
TEST_F(CompatibilityCheckTest, ScriptGetsClientInformationAndHardwareSummary) {
  context_->locale = "fr_FR";
  ASSERT_TRUE(check_->fetchHardwareSummary(true));
  const std::string script = ScriptReturning(
      "(function() { var c = JSON.parse(clientInfo); var h = JSON.parse(hardware);"
      " var ok = c.context === 'NEV' && c.locale === 'fr_FR' && typeof h === 'object' &&"
      " Object.keys(h).length > 0;"
      " return JSON.stringify({checkResult: ok ? 'success' : 'fail', action: 'block'}); })()");
  CompatibilityReason reason;
  std::string failingTypes;
  EXPECT_EQ(check_->runCompatibilityScript(script, reason, failingTypes),
            CompatibilityCheck::kScriptSuccess);
}

// The empty list returns before the walk, so neither map gets a property.
TEST_F(CompatibilityCheckTest, NoVersionsMeansTheLatestFits) {
  const Outcome outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kLatestVersionFits);
  EXPECT_TRUE(outcome.ets.empty());
  EXPECT_TRUE(outcome.ingest.empty());
}

// 3.0 is not applicable and leaves no trace, so 2.1 is the latest applicable version and its
// failure gives the reason. 2.0 then succeeds, which makes the result an older version. The maps
// are compared whole, so an extra property fails the test too.
TEST_F(CompatibilityCheckTest, SkippedLatestScriptGivesOlderVersionWithTheReason) {
  catalogue().versions = {"3.0", "2.1", "2.0"};
  catalogue().notApplicable = {"3.0"};
  catalogue().scripts = {{"2.1", Verdict("fail", "notify")}, {"2.0", Verdict("success")}};
  const Outcome outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kOlderVersionFits);
  EXPECT_EQ(outcome.reason.code, 1);
  EXPECT_EQ(outcome.reason.messages, (std::vector<std::string>{"needs A", "needs B"}));
  EXPECT_EQ(outcome.ets, (AnalyticsParams{{"latestApplicableVersion", "2.1"},
                                          {"versionsSkippedDueToScript", "2.1,"},
                                          {"failingParams_2_1", "A ,B"},
                                          {"versionGettingInstalled", "2.0"}}));
  EXPECT_EQ(outcome.ingest, (AnalyticsParams{{"ovi.latest_applicable_version", "2.1"},
                                             {"ovi.versions_skipped_due_to_script", "2.1,"},
                                             {"ovi.failing_params_2_1", "A ,B"},
                                             {"ovi.version_getting_installed", "2.0"}}));
}

// A warn passes over the version just as a non-blocking fail does, and with no older version left
// nothing fits. The code 0 tells the warn from a fail, which gives 1.
TEST_F(CompatibilityCheckTest, WarnOnTheOnlyVersionFitsNothing) {
  catalogue().versions = {"2.0"};
  catalogue().scripts = {{"2.0", Verdict("warn")}};
  const Outcome outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kNoVersionFits);
  EXPECT_EQ(outcome.reason.code, 0);
  EXPECT_EQ(outcome.ets.at("versionsSkippedDueToScript"), "2.0,");
}

// 1.0 would succeed, so the first result shows that the walk ended at the block on 3.0 and did not
// get that far.
TEST_F(CompatibilityCheckTest, BlockStopsAtOnceAndOnlyTheLatestGivesItsReason) {
  catalogue().versions = {"3.0", "2.0", "1.0"};
  catalogue().scripts = {{"3.0", Verdict("fail", "block")}, {"1.0", Verdict("success")}};
  Outcome outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kNoVersionFits);
  EXPECT_EQ(outcome.reason.code, 1);
  EXPECT_EQ(outcome.ets.at("versionBlocking"), "3.0");
  EXPECT_EQ(outcome.ingest.at("ovi.failing_params_3_0"), "A ,B");
  EXPECT_EQ(outcome.ingest.count("ovi.version_getting_installed"), 0u);

  // A block on an older version ends the check too, but says nothing about the latest.
  RunOn("10.12.6");
  catalogue().scripts = {{"2.0", Verdict("fail", "block")}};
  catalogue().osRanges = {{"3.0", {"10.13-"}}};
  // 3.0 now has no script and wants 10.13 or later, so 10.12.6 sets the minimum. 2.0 then blocks,
  // but as it is not the latest its reason is dropped and the code keeps its start value of -1.
  outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kNoVersionFits);
  EXPECT_EQ(outcome.reason.code, -1);
  EXPECT_EQ(outcome.minimumOS, "10.13");
  EXPECT_EQ(outcome.ingest.at("ovi.version_blocking"), "2.0");
}

// null is no object with a checkResult, so the run gives no verdict; the version counts as
// fitting, with the error flagged in both maps.
TEST_F(CompatibilityCheckTest, ScriptWithoutVerdictCountsAsInstallable) {
  catalogue().versions = {"2.0"};
  catalogue().scripts = {{"2.0", ScriptReturning("null")}};
  const Outcome outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kLatestVersionFits);
  EXPECT_EQ(outcome.ets.at("executionError"), "true");
  EXPECT_EQ(outcome.ingest.at("ovi.execution_error"), "true");
  EXPECT_EQ(outcome.ingest.at("ovi.version_getting_installed"), "2.0");
}

// 10.12.6 is below 10.13, the lowest bound of 3.0, and below the 10.14 of 2.0, but lies in
// 10.10-10.12.9, so 1.0 fits. The minimum stays at the 10.13 of 3.0, since 2.0 is not the latest.
TEST_F(CompatibilityCheckTest, OSRangesOfTheLatestGiveTheMinimumOS) {
  RunOn("10.12.6");
  catalogue().versions = {"3.0", "2.0", "1.0"};
  catalogue().osRanges = {{"3.0", {"10.13-10.15", "11.0-"}}, {"2.0", {"10.14-"}},
                          {"1.0", {"10.10-10.12.9"}}};
  Outcome outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kOlderVersionFits);
  EXPECT_EQ(outcome.minimumOS, "10.13");
  EXPECT_EQ(outcome.ets.at("versionsSkippedDueToOSRange"), "3.0,2.0,");
  EXPECT_EQ(outcome.ingest.at("ovi.versions_skipped_due_to_os_range"), "3.0,2.0,");
  EXPECT_EQ(outcome.ets.at("versionGettingInstalled"), "1.0");

  // Between two ranges: no minimum to show.
  catalogue().osRanges = {{"3.0", {"10.11-10.12", "10.14-"}}};
  catalogue().versions = {"3.0"};
  outcome = Check();
  EXPECT_EQ(outcome.result, CompatibilityCheck::kNoVersionFits);
  // 10.12.6 is above 10.12 and below 10.14. The lowest bound, 10.11, is already met, so no minimum
  // is reported.
  EXPECT_EQ(outcome.minimumOS, "");
}

}  // namespace
