/*
 * A timer drives everything here: each tick asks the main page for its marks by script, and the
 * answer arrives later in marksRead. Changed marks open a new screen with a picture and a record
 * line; unchanged ones let settle() compare pictures until the screen is still. Only when no
 * picture is pending does the pilot look and act, so it does not act on a screen that is still
 * settling. stop() ends timer, scripts and pilot, in that order, and closes the record.
 */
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
  // The record opens first because makePilot already writes to it.
  if (!driver->record_.open(options.outDir, error)) {
    g_warning("demo driver: %s", error.c_str());
    return nullptr;
  }
  driver->pilot_ = driver->makePilot();
  // The timer holds a bare pointer to the driver; stop(), which the destructor also calls, removes
  // it before the driver goes.
  driver->timer_ = g_timeout_add(kTickMilliseconds, &Driver::OnTick, driver.get());
  return driver;
}

Driver::Driver(DriverOptions options)
    : options_(std::move(options)),
      cancellable_(g_cancellable_new()),
      actions_(cancellable_.get()) {}

Driver::~Driver() { stop(); }

// A scenario file wins over autoAct. An unreadable one still makes a pilot, with no steps and the
// error, and a refused account file still makes a road pilot, without an account.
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
  // The pilot ends before the closing line, so whatever it notes on ending comes ahead of "end
  // screens=".
  if (pilot_) pilot_->end();
  // The installer is ending: a screen still settling gets its picture as it is now, when the
  // window still shows; otherwise the one taken when it came stays.
  std::string error;
  if (shot_) {
    if (Picture now = GrabWindow(FindFrontView(FindWebViews()).window, error)) saveShot(now.get());
  }
  shot_.reset();
  record_.line("end screens=" + std::to_string(screens_));
}

gboolean Driver::OnTick(gpointer self) {
  static_cast<Driver*>(self)->tick();
  return G_SOURCE_CONTINUE;
}

void Driver::tick() {
  // One script at a time: ticks that come before the answer are skipped.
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
  // An alert or toast alone makes a new screen too: "welcome" followed by "welcome" with the alert
  // "error" counts as two and gets two pictures.
  if (state != state_) {
    // The window already shows the next screen: one that gave way before it settled keeps the
    // last picture taken while it showed, or the one taken when it came.
    if (shot_ && shot_->last) saveShot(shot_->last.get());
    state_ = state;
    shot_.emplace();
    shot_->fileName = ShotFileName(++screens_, state);
    newForPilot_ = true;
    // The installer may end before the screen settles: every screen the record names has a
    // picture, which the settled one replaces.
    saveShot(front);
    record_.line(Describe(state) + " shot=" + shot_->fileName);
    return;
  }
  if (shot_) settle(front);
  // settle() may just have cleared shot_, in which case the pilot looks in this same round.
  // newForPilot_ is true for its first look at a screen only.
  if (!shot_ && pilot_) {
    pilot_->look(state_, newForPilot_, actions_);
    newForPilot_ = false;
  }
}

void Driver::settle(const FrontView& front) {
  // 50 looks at 100 ms each give a restless screen at least about five seconds; then it is taken
  // even if it is still loading or blank.
  const bool timeUp = ++shot_->ticksHeld >= kMostSettleTicks;
  if (!timeUp && (front.view == nullptr || webkit_web_view_is_loading(front.view))) return;
  std::string error;
  Picture now = GrabWindow(front.window, error);
  if (!now) {
    record_.line("no shot=" + shot_->fileName + ": " + error);
    shot_.reset();
    return;
  }
  const bool same = shot_->last && SamePicture(now.get(), shot_->last.get());
  // With kSameLooks at 2, a still screen needs three looks: the first has nothing to compare with
  // (0), the second matches (1), the third matches again (2) and is saved. A change or a blank
  // view starts the count over.
  shot_->sameLooks = same && !IsBlank(now.get(), ViewArea(front)) ? shot_->sameLooks + 1 : 0;
  if (timeUp || shot_->sameLooks >= kSameLooks) {
    saveShot(now.get());
    shot_.reset();
    return;
  }
  shot_->last = std::move(now);
}

void Driver::saveShot(const FrontView& front) {
  std::string error;
  Picture now = GrabWindow(front.window, error);
  if (now) {
    saveShot(now.get());
  } else {
    // The pending shot stays, so settle() can still try for a picture.
    record_.line("no shot=" + shot_->fileName + ": " + error);
  }
}

// Needs a pending shot, whose file name it uses; every save for one screen goes to the same file.
void Driver::saveShot(const GdkPixbuf* picture) {
  std::string error;
  if (!SavePicture(picture, record_.folder() + "/" + shot_->fileName, error)) {
    record_.line("no shot=" + shot_->fileName + ": " + error);
  }
}

}  // namespace demo_driver
