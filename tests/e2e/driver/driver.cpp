#include "tests/e2e/driver/driver.h"

#include <utility>

namespace demo_driver {
namespace {

// Clicks the element of `selector` as a person would, if it shows.
constexpr char kClickScript[] =
    "const target = document.querySelector(selector);"
    "if (!target) return 'missing';"
    "if (target.getClientRects().length === 0) return 'hidden';"
    "target.click();"
    "return 'clicked';";

// Fills the sign-in form of the page once per page load and sends it with its own button.
constexpr char kSignInScript[] =
    "if (window.zovDriverSignedIn) return 'done';"
    "const password = document.querySelector('form input[type=password]');"
    "if (!password) return 'none';"
    "const email = password.form.querySelector('input[type=email], input[name=email]');"
    "if (email) email.value = account;"
    "password.value = secret;"
    "window.zovDriverSignedIn = true;"
    "const send = password.form.querySelector('button[type=submit], input[type=submit]');"
    "if (send) send.click(); else password.form.requestSubmit();"
    "return 'submitted';";

// The visible default button of the alert showing.
constexpr char kAlertDefaultButton[] =
    "[data-alert-name]:not([hidden]) .primary:not([hidden])";

// What a person takes on the road: continue on the welcome and privacy screens, the default
// button of the alerts the road meets. The proxy and quit alerts need a person's answer.
std::string RoadControl(const PageState& state) {
  if (state.alert.empty()) {
    if (state.screen == "welcome") return "#welcome-continue";
    if (state.screen == "privacy") return "#privacy-continue";
    return "";
  }
  if (state.alert == "proxy" || state.alert == "quit") return "";
  return kAlertDefaultButton;
}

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
  driver->record_.line(std::string("start mode=") + (options.autoAct ? "auto" : "watch"));
  if (!options.accountFile.empty()) {
    driver->account_ = ReadAccount(options.accountFile, error);
    if (!driver->account_) driver->record_.line("account refused: " + error);
  }
  driver->timer_ = g_timeout_add(kTickMilliseconds, &Driver::OnTick, driver.get());
  return driver;
}

Driver::Driver(DriverOptions options)
    : options_(std::move(options)), cancellable_(g_cancellable_new()) {}

Driver::~Driver() { stop(); }

void Driver::viewRegistered(const std::string& name) {
  if (!stopped_) record_.line("registered view=" + name);
}

void Driver::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  g_cancellable_cancel(cancellable_.get());
  record_.line("end screens=" + std::to_string(screens_));
}

gboolean Driver::OnTick(gpointer self) {
  static_cast<Driver*>(self)->tick();
  return G_SOURCE_CONTINUE;
}

void Driver::tick() {
  const WebViews views = FindWebViews();
  if (views.main == nullptr) return;
  const FrontView front = FindFrontView(views);
  if (!marksPending_) {
    marksPending_ = true;
    RunScript(views.main, kPageMarksScript, nullptr, cancellable_.get(),
              [this, name = front.name](bool ok, const std::string& marks) {
                marksPending_ = false;
                if (ok) marksRead(name, marks);
              });
  }
  if (options_.autoAct && !shot_) signInIfAsked(front);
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
    actedOnState_ = false;
    record_.line(Describe(state) + " shot=" + shot_->fileName);
    return;
  }
  if (shot_ && ++shot_->ticksHeld >= kSettleTicks && front.view != nullptr &&
      !webkit_web_view_is_loading(front.view)) {
    takeShot(front);
  }
  if (!shot_ && !actedOnState_) {
    actedOnState_ = true;
    if (options_.autoAct) actOnRoad();
  }
}

void Driver::takeShot(const FrontView& front) {
  std::string error;
  if (!SaveWindowShot(front.window, record_.folder() + "/" + shot_->fileName, error)) {
    record_.line("no shot=" + shot_->fileName + ": " + error);
  }
  shot_.reset();
}

void Driver::actOnRoad() {
  const std::string control = RoadControl(state_);
  const WebViews views = FindWebViews();
  if (!control.empty() && views.main != nullptr) click(views.main, control);
}

void Driver::click(WebKitWebView* view, const std::string& selector) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "selector", "s", selector.c_str());
  RunScript(view, kClickScript, g_variant_dict_end(&arguments), cancellable_.get(),
            [this, selector](bool ok, const std::string& result) {
              record_.line("click " + selector + " " + (ok ? result : "failed"));
            });
}

void Driver::signInIfAsked(const FrontView& front) {
  if (!account_ || front.view == nullptr || front.name == "main" ||
      webkit_web_view_is_loading(front.view)) {
    return;
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "account", "s", account_->email.c_str());
  g_variant_dict_insert(&arguments, "secret", "s", account_->password.c_str());
  RunScript(front.view, kSignInScript, g_variant_dict_end(&arguments), cancellable_.get(),
            [this, view = front.name](bool ok, const std::string& result) {
              if (ok && result == "submitted") record_.line("signin submitted view=" + view);
            });
}

}  // namespace demo_driver
