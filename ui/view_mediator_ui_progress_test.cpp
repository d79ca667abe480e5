// The install progress estimate of the UI view mediator, over a recording host whose clock the
// tests set: no display, no waiting.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/text/json_members.h"
#include "installer/workflow/workflow_types.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/test_host.h"
#include "ui/view_mediator_ui.h"

namespace {

// Must not be 0, since the mediator reads a start time of 0 as a clock that hasn't started.
constexpr int64_t kStart = 1'800'000'000;

// Keeps every message the mediator sends to its page, and opens the estimate to the tests.
class RecordingViewMediatorUI : public ViewMediatorUI {
 public:
  using ViewMediatorUI::ViewMediatorUI;
  using ViewMediatorUI::updateProgress;

  void sendMessageToView(const std::string& name, const std::string& data) override {
    {
      // The lock ends before the base call. If that call sent a message of its own, this override
      // would be entered again on the same thread, and std::mutex can't be locked twice.
      std::lock_guard lock(mutex_);
      sent_.emplace_back(name, data);
    }
    ViewMediatorUI::sendMessageToView(name, data);
  }
  // The data of every "updateProgress" sent so far.
  std::vector<Json::Value> reports() {
    std::lock_guard lock(mutex_);
    std::vector<Json::Value> found;
    for (const auto& [name, data] : sent_) {
      if (name != "updateProgress") continue;
      // The entry is added before parsing, so data that doesn't parse fails the expectation but
      // still counts as one report.
      found.emplace_back();
      EXPECT_TRUE(json_members::ParseJson(data, found.back()));
    }
    return found;
  }
  size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& message : sent_) n += message.first == name ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

// A mediator over a recording host whose clock starts at kStart.
struct Estimate {
  Estimate() {
    auto owned = std::make_unique<fakes::FakeViewMediatorHost>(journal);
    // The plain pointer is taken before ownership moves into the mediator, and is valid as long as
    // `view` lives.
    host = owned.get();
    host->nowSeconds = kStart;
    // A finished questionnaire rules out the toast; tests that want it set this back to false.
    host->survey.surveyComplete = true;
    view = std::make_unique<RecordingViewMediatorUI>(std::move(owned), 0, nullptr);
  }

  // The report of (kind, value) at `secondsAfterStart`.
  Json::Value Report(int kind, int value, int64_t secondsAfterStart) {
    host->nowSeconds = kStart + secondsAfterStart;
    view->updateProgress(kind, value);
    // updateProgress sends its report before it returns, so the last one recorded belongs to this
    // call, provided no other thread reports meanwhile.
    return view->reports().back();
  }

  // Declared first so that it is destroyed last: the host owned by `view` writes to it.
  fakes::CallJournal journal;
  fakes::FakeViewMediatorHost* host = nullptr;
  std::unique_ptr<RecordingViewMediatorUI> view;
};

std::string Bounds(const Json::Value& report) {
  return report["minutesLeftMin"].asString() + "/" + report["minutesLeftMax"].asString();
}

class ProgressEstimateTest : public ::testing::Test {
 protected:
  Json::Value Report(int kind, int value, int64_t secondsAfterStart) {
    return estimate_.Report(kind, value, secondsAfterStart);
  }

  file_test::ScopedTestHost testHost_;
  Estimate estimate_;
  // The shortcuts below are set up from estimate_, so they have to be declared after it.
  fakes::CallJournal& journal_ = estimate_.journal;
  fakes::FakeViewMediatorHost* host_ = estimate_.host;
  RecordingViewMediatorUI* view_ = estimate_.view.get();
};

TEST_F(ProgressEstimateTest, WorkedValuesOfEachPhase) {
  struct Case {
    int kind;
    int value;
    int64_t elapsed;
    const char* progress;
    const char* bounds;
    const char* key;
  };
  // No weights are sent, and the results show the starting ones to be 50, 50 and 0. Traced for the
  // second row: value 50 is 25 %, so 75 * 300 / 25 = 900 seconds are left, plus 60 is 960, times
  // 1.1 / 60 * 0.5 is 8.8, cut to 8 and doubled to 16/18. The third row sits right on the 10 %
  // from which an estimate is given.
  const Case cases[] = {
      {0, 100, 120, "50.000000", "2/4", "ovi.installation.desc.ovd"},
      {0, 50, 300, "25.000000", "16/18", "ovi.installation.desc.ovd"},
      {0, 20, 40, "10.000000", "6/8", "ovi.installation.desc.ovd"},
      {0, 10, 400, "5.000000", "0/0", "ovi.installation.desc.ovd"},  // below 20 % of 50
      {0, 100, 25, "50.000000", "0/0", "ovi.installation.desc.init"},
      {1, 0, 25, "60.000000", "0/0", "ovi.installation.desc.init"},
      {1, 0, 600, "60.000000", "8/10", "ovi.installation.desc.packages"},
      {2, 50, 600, "75.000000", "4/6", "ovi.installation.desc.packages"},
      {2, 90, 600, "95.000000", "0/2", "ovi.installation.desc.complete"},
      {3, 40, 600, "100.000000", "0/2", "ovi.installation.desc.complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "," + std::to_string(c.value) + " after " +
                 std::to_string(c.elapsed));
    // Each case needs its own mediator: the clock starts only once and the bounds only shrink, so
    // an earlier case would change a later one.
    Estimate fresh;
    fresh.Report(0, 0, 0);  // starts the clock
    const Json::Value report = fresh.Report(c.kind, c.value, c.elapsed);
    EXPECT_EQ(report["progress"].asString(), c.progress);
    EXPECT_EQ(Bounds(report), c.bounds);
    EXPECT_EQ(report["progressDescription"].asString(), c.key);
    EXPECT_EQ(report["slowDownProgress"].asBool(), c.kind == 1);
    std::string bounds = c.bounds;
    // The page gets the bounds as two members and the journal joins them with "|". std::stoi stops
    // at the decimal point, which gives the whole percentage the workflow receives.
    bounds.replace(bounds.find('/'), 1, "|");
    EXPECT_EQ(fresh.journal.entriesStartingWith("Workflow::syncProgress(").back(),
              "Workflow::syncProgress(" + std::to_string(std::stoi(c.progress)) + "|" + bounds +
                  ")");
    EXPECT_EQ(fresh.host->screen, MAIN_SCREEN);
  }
}

TEST_F(ProgressEstimateTest, ReportedBoundsNeverGrow) {
  Report(0, 0, 0);
  EXPECT_EQ(Bounds(Report(0, 100, 120)), "2/4");
  // Far slower now: 8/10 by itself.
  EXPECT_EQ(Bounds(Report(1, 0, 600)), "2/4");
  // This is 90 % after 4000 seconds, also 8/10 by itself: 10 * 4000 / 90 is about 444, plus 60 is
  // 504, which gives 4.6 and so 8.
  EXPECT_EQ(Bounds(Report(2, 80, 4000)), "2/4");
}

TEST_F(ProgressEstimateTest, NoProgressWithoutADesktopApplicationWeightKeepsTheStartValues) {
  // With a first weight of 0 the threshold of a fifth of it is 0 too, so a report of 0 % gets as
  // far as the estimate. The fixed 6000000 seconds come out as 110000 minutes, far above the
  // starting bounds, which therefore stay at 10000 and 10002.
  view_->sendMessageToView("updateZOVInstallWeightage", "0");
  Report(0, 0, 0);
  const Json::Value report = Report(0, 0, 120);
  EXPECT_EQ(report["progress"].asString(), "0.000000");
  EXPECT_EQ(Bounds(report), "10000/10002");
}

TEST_F(ProgressEstimateTest, ToastTimerAndTheToastAtTheEnd) {
  host_->survey.surveyComplete = false;
  EXPECT_TRUE(Report(0, 99, 0)["isToastTimerNeeded"].asBool());
  EXPECT_FALSE(Report(0, 100, 0)["isToastTimerNeeded"].asBool());
  EXPECT_FALSE(Report(2, 10, 0)["isToastTimerNeeded"].asBool());
  // The last phase's 100 is the end: no toast for it.
  const Json::Value end = Report(3, 100, 100);
  // The last phase wants the timer at every value, the first only below 100.
  EXPECT_TRUE(end["isToastTimerNeeded"].asBool());
  EXPECT_EQ(end["progress"].asString(), "100.000000");
  EXPECT_EQ(end["progressDescription"].asString(), "ovi.installation.desc.complete");
  EXPECT_EQ(view_->count("showInstallCompleteToast"), 0u);
  // Near the end while the questionnaire is on screen: once.
  Report(2, 85, 10);
  Report(2, 95, 10);
  EXPECT_EQ(view_->count("showInstallCompleteToast"), 1u);
  EXPECT_EQ(journal_.count(
                "Ingest::sendEvent(|UserSignals:OVD-Installed|render|toast|92|{})"), 1u);
}

TEST_F(ProgressEstimateTest, NoToastOnceTheQuestionnaireIsDone) {
  // 92.5 % would be enough for the toast, but the fixture starts with the questionnaire complete.
  Report(2, 85, 0);
  EXPECT_EQ(view_->count("showInstallCompleteToast"), 0u);
}

TEST_F(ProgressEstimateTest, DialogTimeBeforeTheFirstMessagePullsElapsedBackIntoTheGrace) {
  // The dialog is open from 100 to 80 seconds before the first progress message. Those 20 seconds
  // are still taken off a clock that only starts later: 40 becomes 20, inside the grace, and 140
  // becomes 120, the 2/4 of the worked values.
  host_->nowSeconds = kStart - 100;
  view_->sendMessageToView("showErrorAlert", "{}");
  host_->nowSeconds = kStart - 80;
  view_->processMessageFromView("retryClicked", "");
  Report(0, 0, 0);
  // 40 seconds on the clock, 20 of them in the dialog.
  const Json::Value report = Report(0, 100, 40);
  EXPECT_EQ(report["progressDescription"].asString(), "ovi.installation.desc.init");
  EXPECT_EQ(Bounds(report), "0/0");
  EXPECT_EQ(Bounds(Report(0, 100, 140)), "2/4");
}

TEST_F(ProgressEstimateTest, ThreadsRacingNearTheEndShowTheToastOnce) {
  host_->survey.surveyComplete = false;
  Report(0, 0, 0);
  std::vector<std::thread> threads;
  for (int kind : {2, 2}) {
    threads.emplace_back([this, kind] {
      // Value 80 is the one that reaches 90 %, and 99 gives 99.5, so both threads cross the toast
      // limit and stay below 100.
      for (int value = 70; value < 100; ++value) view_->updateProgress(kind, value);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(view_->count("showInstallCompleteToast"), 1u);
  EXPECT_EQ(journal_.entriesStartingWith("Ingest::sendEvent(|UserSignals:OVD-Installed|").size(),
            1u);
}

}  // namespace
