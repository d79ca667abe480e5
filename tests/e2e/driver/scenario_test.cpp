// The scenario file and its runner, on page actions that answer as the test says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/e2e/driver/scenario.h"
#include "tests/e2e/driver/scenario_pilot.h"
#include "tests/support/file_test_folder.h"

namespace demo_driver {
namespace {

// One text with every kind of step checks the parsed fields; a table of bad texts then checks the
// error messages.
TEST(ScenarioTest, ReadsEveryStepAndNamesTheFirstBadLine) {
  file_test::TempFolder folder;
  file_test::WriteFile(folder / "secret", "pa ss\nignored\n");
  // The typed secret must come from a file only its owner can read; the same file is refused
  // further down once its mode is 0640.
  chmod((folder / "secret").c_str(), 0600);
  file_test::WriteFile(folder / "account", "ada@example.test\nword\n");
  chmod((folder / "account").c_str(), 0600);
  std::string error;
  const auto steps = ParseScenario(
      "# comment\n\n  wait welcome\nwait * proxy\nexpect document.title === 'a b'\n"
      "click [data-alert-name] .primary\ntype #proxy-user some one\ntype #proxy-password @" +
          (folder / "secret") + "\nsignin " + (folder / "account") + "\nquit\n",
      error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 8u);
  using Kind = ScenarioStep::Kind;
  const std::vector<std::vector<std::string>> expected = {
      {"wait welcome", "welcome", ""}, {"wait * proxy", "*", "proxy"},
      {"expect document.title === 'a b'", "document.title === 'a b'", ""},
      {"click [data-alert-name] .primary", "[data-alert-name] .primary", ""},
      {"type #proxy-user", "#proxy-user", ""}, {"type #proxy-password", "#proxy-password", ""},
      {"signin", "", ""}, {"quit", "", ""}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*steps)[i].describe(), expected[i][0]) << i;
    EXPECT_EQ((*steps)[i].first, expected[i][1]) << i;
    EXPECT_EQ((*steps)[i].second, expected[i][2]) << i;
  }
  EXPECT_EQ((*steps)[0].line, 3);
  // The text keeps its inner space, while describe() above gives only "type #proxy-user".
  EXPECT_EQ((*steps)[4].text, "some one");
  EXPECT_EQ((*steps)[5].text, "pa ss");
  EXPECT_EQ((*steps)[6].kind, Kind::kSignIn);
  EXPECT_EQ((*steps)[6].account->password, "word");

  // Adds read permission for the group, which the "type #p @" case below needs in order to fail.
  chmod((folder / "secret").c_str(), 0640);
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {"wait\n", "line 1: wait takes"},
      {"wait a b c\n", "line 1: wait takes"},
      {"\nclick\n", "line 2: click needs a selector"},
      {"expect\n", "line 1: expect needs an expression"},
      {"quit now\n", "line 1: quit takes nothing"},
      {"jump #x\n", "line 1: no such step: jump"},
      {"type #p @" + (folder / "secret") + "\n", "readable by no one else"},
      {"signin " + (folder / "missing") + "\n", "cannot open"},
      {"# nothing\n", "the scenario has no steps"},
  };
  for (const auto& c : bad) {
    // Emptied so that no case can pass on the message left by the one before it.
    error.clear();
    EXPECT_FALSE(ParseScenario(c.text, error)) << c.text;
    // A substring is enough, so the table need not spell out whole messages or folder paths.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

// Page actions whose answers the test queues; each action is noted.
class ScriptedPage : public PageActions {
 public:
  void click(const std::string& selector, Done done) override { take("click " + selector, done); }
  void type(const std::string& selector, const std::string& text, Done done) override {
    take("type " + selector + " " + text, done);
  }
  void expect(const std::string& expression, Done done) override {
    take("expect " + expression, done);
  }
  // Only the address is noted; the password stays out of `calls`.
  void signIn(const Account& account, Done done) override { take("signin " + account.email, done); }

  std::vector<std::string> calls;
  std::deque<std::string> answers;
  Done pending;

 private:
  // With an answer queued, `done` runs before the action returns. With none, it is kept in
  // `pending`, and the pilot stays busy until the test calls it.
  void take(const std::string& call, Done done) {
    calls.push_back(call);
    if (answers.empty()) {
      pending = done;
      return;
    }
    // Copied before the pop, which destroys the queue's own string.
    const std::string answer = answers.front();
    answers.pop_front();
    done(answer);
  }
};

// Gives each test a result file, a clock that moves only when the test sets now_, and a scripted
// page. Pilots made in the same test share all of these, and last_ too.
class ScenarioPilotTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScenarioPilot> Make(const std::string& text, int64_t limit = 1000) {
    std::string error;
    auto steps = ParseScenario(text, error);
    // A text that does not parse becomes an empty step list plus its error, which is how the pilot
    // learns that the scenario cannot be run.
    return std::make_unique<ScenarioPilot>(
        steps ? std::move(*steps) : std::vector<ScenarioStep>(), error, result_, limit,
        [this] { return now_; }, [this](const std::string& line) { notes_.push_back(line); });
  }
  void Look(ScenarioPilot& pilot, const std::string& screen, const std::string& alert = "") {
    const PageState state{"main", screen, alert, ""};
    // `changed` comes from comparing with the previous Look. last_ starts with an empty view, so a
    // test's first Look is always a change.
    pilot.look(state, state != last_, page_);
    last_ = state;
  }
  std::string Result() const { return file_test::ReadFile(result_); }

  file_test::TempFolder folder_;
  std::string result_ = folder_ / "scenario.result";
  int64_t now_ = 0;
  ScriptedPage page_;
  PageState last_;
  std::vector<std::string> notes_;
};

// Follows one pilot through all five steps, with wrong answers in between to show that a step is
// tried again.
TEST_F(ScenarioPilotTest, StepsRunInTurnRetryUntilDoneAndTheResultTellsTheScreens) {
  auto pilot = Make("wait welcome\nclick #welcome-continue\nexpect ready()\ntype #u ada\nquit\n");
  // The constructor has already written a result, before any look.
  EXPECT_EQ(Result(), "result running\nsteps 0/5\nscreens\n");
  Look(*pilot, "spinner");
  Look(*pilot, "welcome");
  EXPECT_TRUE(page_.calls.empty());  // the wait is done on this look; the click comes next
  // "missing" leaves the click step current, so the second look clicks again.
  page_.answers = {"missing", "clicked"};
  Look(*pilot, "welcome");
  Look(*pilot, "welcome");
  page_.answers = {"false", "failed", "true", "typed", "clicked"};
  // One answer per look: "false" and "failed" repeat the expect, "true" ends it, "typed" ends the
  // type step, and "clicked" goes to the close button. The quit step is then only part done, hence
  // 4/5.
  for (int i = 0; i < 5; ++i) Look(*pilot, "privacy");
  EXPECT_EQ(Result(), "result running\nsteps 4/5\nscreens spinner welcome privacy\n");
  // Quitting: the close button, the confirmation, then "yes".
  Look(*pilot, "privacy");
  // This look sees the alert and moves the quit step on without clicking; the next one clicks
  // "#quit-yes".
  Look(*pilot, "privacy", "quit");
  page_.answers = {"clicked"};
  Look(*pilot, "privacy", "quit");
  EXPECT_EQ((std::vector<std::string>{"click #welcome-continue", "click #welcome-continue",
                                      "expect ready()", "expect ready()", "expect ready()",
                                      "type #u ada", "click #cancel-button", "click #quit-yes"}),
            page_.calls);
  EXPECT_EQ(Result(), "result passed\nsteps 5/5\nscreens spinner welcome privacy privacy:quit\n");
  // Ending after a pass must not turn the result into a failure.
  pilot->end();
  EXPECT_EQ(Result(), "result passed\nsteps 5/5\nscreens spinner welcome privacy privacy:quit\n");
}

// Four pilots in turn, each failing in its own way and each overwriting the same result file.
TEST_F(ScenarioPilotTest, AStepNotDoneInTimeOrAnEndMidwayFailsTheScenario) {
  {
    auto pilot = Make("wait welcome error\nexpect done()\nwait main\n");
    Look(*pilot, "welcome", "error");
    page_.answers = {"false"};
    Look(*pilot, "welcome", "error");
    // Step 2 began at time 0, when the first look finished step 1. With a limit of 1000, an
    // elapsed 1001 fails, while 1000 would still have passed the check.
    now_ = 1001;
    Look(*pilot, "welcome", "error");
    EXPECT_EQ(Result(),
              "result failed\nsteps 1/3\nscreens welcome:error\n"
              "failure step 2 (line 2) expect done(): not done within 1 s (last answer: false)\n");
    Look(*pilot, "main");  // nothing more is done once failed
    // The one call is the expect that answered "false"; the look past the limit failed the step
    // before acting.
    EXPECT_EQ(page_.calls.size(), 1u);
  }
  {
    // An action that never answers fails at the limit too, and its late answer changes nothing.
    auto pilot = Make("click #x\n");
    // Set back from 1001 so that the new pilot's step starts at 0 and is well past the limit at
    // 2000.
    now_ = 0;
    Look(*pilot, "main");
    now_ = 2000;
    Look(*pilot, "main");
    // Stops here if no action was kept, since calling an empty std::function throws.
    ASSERT_TRUE(page_.pending);
    page_.pending("clicked");
    // last_ still holds "main" from the block before, so this pilot saw no change and listed no
    // screens; only the start of the result is compared.
    EXPECT_NE(Result().find("result failed\nsteps 0/1"), std::string::npos) << Result();
  }
  {
    // The look finishes step 1, so end() finds step 2 current and names it in the failure.
    auto pilot = Make("wait main\nwait launching\n");
    Look(*pilot, "main");
    pilot->end();
    EXPECT_NE(Result().find("failure the installer ended during step 2"), std::string::npos)
        << Result();
  }
  {
    // "hop" is no known step, so there are no steps at all: the count is 0/0 and the parse error,
    // with its line, becomes the failure.
    auto pilot = Make("hop\n");
    EXPECT_EQ(Result(),
              "result failed\nsteps 0/0\nscreens\n"
              "failure the scenario cannot be run: line 1: no such step: hop\n");
  }
}

}  // namespace
}  // namespace demo_driver
