#include "tests/e2e/driver/driver.h"

#include <utility>

#include "tests/e2e/driver/road_pilot.h"
#include "tests/e2e/driver/scenario_pilot.h"

namespace demo_driver {
namespace {

constexpr char kScenarioResultFile[] = "scenario.result";

std::string Describe(const PageState& state) {
  return "view=" + state.view + " screen=" + state.screen + " alert=" + state.alert +
         " toast=" + state.toast;
}

}  // namespace

std::unique_ptr<Driver> Driver::Create(const DriverOptions& options) {
  if (options.outDir.empty()) return nullptr;
  auto driver = std::make_unique<Driver>(options);
  std::string error;
  if (!driver->record_.open(options.outDir, error)) {
    g_warning("demo driver: %s", error.c_str());
    return nullptr;
  }
  driver->pilot_ = driver->makePilot();
  driver->timer_ = g_timeout_add(kTickMilliseconds, &Driver::OnTick, driver.get());
  return driver;
}

Driver::Driver(DriverOptions options)
    : options_(std::move(options)),
      cancellable_(g_cancellable_new()),
      actions_(cancellable_.get()) {}

Driver::~Driver() { stop(); }

std::unique_ptr<Pilot> Driver::makePilot() {
  auto note = [this](const std::string& line) { record_.line(line); };
  std::string error;
  if (!options_.scenarioFile.empty()) {
    record_.line("start mode=scenario");
    auto steps = ReadScenario(options_.scenarioFile, error);
    return std::make_unique<ScenarioPilot>(
        steps ? std::move(*steps) : std::vector<ScenarioStep>(), error,
        record_.folder() + "/" + kScenarioResultFile, kScenarioStepMilliseconds,
        [] { return g_get_monotonic_time() / 1000; }, note);
  }
  if (!options_.autoAct) {
    record_.line("start mode=watch");
    return nullptr;
  }
  record_.line("start mode=auto");
  std::optional<Account> account;
  if (!options_.accountFile.empty()) {
    account = ReadAccount(options_.accountFile, error);
    if (!account) record_.line("account refused: " + error);
  }
  return std::make_unique<RoadPilot>(std::move(account), note);
}

void Driver::viewRegistered(const std::string& name) {
  if (!stopped_) record_.line("registered view=" + name);
}

void Driver::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  g_cancellable_cancel(cancellable_.get());
  if (pilot_) pilot_->end();
  record_.line("end screens=" + std::to_string(screens_));
}

gboolean Driver::OnTick(gpointer self) {
  static_cast<Driver*>(self)->tick();
  return G_SOURCE_CONTINUE;
}

void Driver::tick() {
  if (marksPending_) return;
  const WebViews views = FindWebViews();
  if (views.main == nullptr) return;
  marksPending_ = true;
  RunScript(views.main, kPageMarksScript, nullptr, false, cancellable_.get(),
            [this, name = FindFrontView(views).name](bool ok, const std::string& marks) {
              marksPending_ = false;
              if (ok) marksRead(name, marks);
            });
}

void Driver::marksRead(const std::string& viewName, const std::string& marks) {
  const PageState state = ParsePageMarks(viewName, marks);
  // Before its first screen the page shows nothing worth a record.
  if (state.screen.empty()) return;
  const FrontView front = FindFrontView(FindWebViews());
  if (state != state_) {
    // A screen that gave way before it settled still gets its picture, as it is now.
    if (shot_) takeShot(front);
    state_ = state;
    shot_ = PendingShot{ShotFileName(++screens_, state)};
    newForPilot_ = true;
    record_.line(Describe(state) + " shot=" + shot_->fileName);
    return;
  }
  if (shot_ && ++shot_->ticksHeld >= kSettleTicks && front.view != nullptr &&
      !webkit_web_view_is_loading(front.view)) {
    takeShot(front);
  }
  if (!shot_ && pilot_) {
    pilot_->look(state_, newForPilot_, actions_);
    newForPilot_ = false;
  }
}

void Driver::takeShot(const FrontView& front) {
  std::string error;
  if (!SaveWindowShot(front.window, record_.folder() + "/" + shot_->fileName, error)) {
    record_.line("no shot=" + shot_->fileName + ": " + error);
  }
  shot_.reset();
}

}  // namespace demo_driver
