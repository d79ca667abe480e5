/*
 * Works through the steps from look(): it records a new screen, checks the current step's time
 * limit, then lets act() try the step unless an action is still unanswered. An answer other than
 * the wanted one leaves the step in place for the next look to retry; the wanted one leads to
 * stepDone(), which moves next_ on. The last step and fail() both set over_, after which looks
 * only record screens. The result file is rewritten at each new screen, finished step and failure.
 */
#include "tests/e2e/driver/scenario_pilot.h"

#include <cstdio>
#include <fstream>
#include <utility>

namespace demo_driver {
namespace {

bool Matches(const std::string& wanted, const std::string& shown) {
  return wanted == "*" || wanted == shown;
}

}  // namespace

ScenarioPilot::ScenarioPilot(std::vector<ScenarioStep> steps, std::string failure,
                             std::string resultPath, int64_t stepLimitMilliseconds, Clock clock,
                             Note note)
    : steps_(std::move(steps)),
      resultPath_(std::move(resultPath)),
      stepLimit_(stepLimitMilliseconds),
      clock_(std::move(clock)),
      note_(std::move(note)) {
  // fail() sets over_, which keeps look() from indexing an empty steps_.
  if (steps_.empty()) {
    fail("the scenario cannot be run: " + failure);
  } else {
    writeResult();
  }
}

void ScenarioPilot::look(const PageState& state, bool changed, PageActions& page) {
  // The same screen in another view (the sign-in's) is no new screen here.
  const std::string screen = state.screen + (state.alert.empty() ? "" : ":" + state.alert);
  // Only repeats in a row are dropped: welcome, privacy, welcome gives three entries.
  if (changed && (screens_.empty() || screens_.back() != screen)) {
    screens_.push_back(screen);
    writeResult();
  }
  if (over_) return;
  // -1 means no step has begun: the first step's time runs from the first look, not from
  // construction.
  if (stepStarted_ < 0) stepStarted_ = clock_();
  const ScenarioStep& step = steps_[next_];
  // An action that never answers fails its step too.
  if (clock_() - stepStarted_ > stepLimit_) {
    fail("step " + std::to_string(next_ + 1) + " (line " + std::to_string(step.line) + ") " +
         step.describe() + ": not done within " + std::to_string(stepLimit_ / 1000) + " s" +
         (lastAnswer_.empty() ? "" : " (last answer: " + lastAnswer_ + ")"));
    return;
  }
  if (!busy_) act(step, state, page);
}

void ScenarioPilot::act(const ScenarioStep& step, const PageState& state, PageActions& page) {
  using Kind = ScenarioStep::Kind;
  switch (step.kind) {
    case Kind::kWait:
      // Without a second word the alert must be absent; "*" there accepts one or none.
      if (Matches(step.first, state.screen) &&
          (step.second.empty() ? state.alert.empty() : Matches(step.second, state.alert))) {
        stepDone();
      }
      return;
    case Kind::kExpect:
      run(page, "true", [&](PageActions& p, PageActions::Done done) { p.expect(step.first, done); });
      return;
    case Kind::kClick:
      run(page, "clicked", [&](PageActions& p, PageActions::Done done) { p.click(step.first, done); });
      return;
    case Kind::kType:
      run(page, "typed",
          [&](PageActions& p, PageActions::Done done) { p.type(step.first, step.text, done); });
      return;
    case Kind::kSignIn:
      run(page, "submitted",
          [&](PageActions& p, PageActions::Done done) { p.signIn(*step.account, done); });
      return;
    case Kind::kQuit:
      // This stage only watches, so "#quit-yes" is clicked at the earliest on the look after the
      // one that saw the alert.
      if (quitStage_ == 1) {
        if (state.alert == "quit") quitStage_ = 2;
        return;
      }
      busy_ = true;
      page.click(quitStage_ == 0 ? "#cancel-button" : "#quit-yes",
                 [this](const std::string& answer) {
                   // Cleared for every answer, so after "missing" the next look clicks the same
                   // stage's button again.
                   busy_ = false;
                   lastAnswer_ = answer;
                   if (answer != "clicked" || over_) return;
                   if (quitStage_ == 0) {
                     quitStage_ = 1;
                   } else {
                     stepDone();
                   }
                 });
      return;
  }
}

void ScenarioPilot::run(PageActions& page, const std::string& wanted,
                        const std::function<void(PageActions&, PageActions::Done)>& action) {
  busy_ = true;
  // `wanted` is copied because the answer may come after run() has returned.
  action(page, [this, wanted](const std::string& answer) {
    busy_ = false;
    lastAnswer_ = answer;
    // An answer may arrive after the time limit has failed the step; without the over_ check it
    // would still count as done.
    if (answer == wanted && !over_) stepDone();
  });
}

void ScenarioPilot::stepDone() {
  note_("step " + std::to_string(next_ + 1) + " done: " + steps_[next_].describe());
  ++next_;
  stepStarted_ = clock_();
  lastAnswer_.clear();
  quitStage_ = 0;
  if (next_ == steps_.size()) over_ = true;
  writeResult();
}

void ScenarioPilot::fail(const std::string& why) {
  over_ = true;
  failure_ = why;
  note_("scenario failed: " + why);
  writeResult();
}

void ScenarioPilot::end() {
  if (!over_) fail("the installer ended during step " + std::to_string(next_ + 1));
}

void ScenarioPilot::writeResult() const {
  // The failure is tested first, since over_ is true after both endings.
  const char* result = !failure_.empty() ? "failed" : over_ ? "passed" : "running";
  std::string text = std::string("result ") + result + "\nsteps " + std::to_string(next_) + "/" +
                     std::to_string(steps_.size()) + "\nscreens";
  for (const auto& screen : screens_) text += " " + screen;
  text += "\n";
  if (!failure_.empty()) text += "failure " + failure_ + "\n";
  // Replaced whole, so a reader never sees half of it.
  const std::string partial = resultPath_ + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    // A failed write leaves the previous result file in place.
    if (!file.flush()) return;
  }
  std::rename(partial.c_str(), resultPath_.c_str());
}

}  // namespace demo_driver
