// The windowing side of the UI view mediator: the view layouts, the hops to the application
// delegate on the main thread, and the window's geometry.
#include <string>

#include "installer/log/installer_log.h"
#include "platform/window/app_window.h"
#include "platform/window/main_thread.h"
#include "ui/app_delegate.h"
#include "ui/view_mediator_ui.h"

namespace {

constexpr char kCategory[] = "ViewMediatorUIMac";
// The page draws its top bar in this strip of the main view while the identity view shows.
constexpr int kTopBarHeight = 40;

// The size of the main window's content; 0 by 0 without a window.
void ContentSize(IAppController* controller, int& width, int& height) {
  // Zeroed before the early return, so a null controller also leaves the caller with a defined
  // size.
  width = 0;
  height = 0;
  platform::AppWindow* window = controller ? controller->window() : nullptr;
  if (window == nullptr) return;
  const platform::Rect bounds = window->ContentBounds();
  width = bounds.width;
  height = bounds.height;
}

}  // namespace

// Runs the task against the application delegate on the main thread. With wait set, the task has
// finished when this returns, so callers may capture their locals by reference. Without it the
// task outlives the call and must own what it captures, and the mediator must still exist when it
// runs. If there is no delegate now, or none by the time the task runs, the task is dropped
// without any report.
void ViewMediatorUI::withAppController(std::function<void(IAppController&)> task, bool wait) {
  if (appController_.load() == nullptr) return;
  // The delegate is looked up again on the main thread, where it is set and cleared.
  auto run = [this, task = std::move(task)] {
    if (IAppController* controller = appController_.load()) task(*controller);
  };
  if (wait) {
    platform::RunOnMainThreadAndWait(run);
  } else {
    // Moved, since nothing here uses the closure after it is queued.
    platform::PostToMainThread(std::move(run));
  }
}

// Works on the window and views directly instead of through withAppController, so it has to be
// called on the main thread already.
void ViewMediatorUI::showMainView() {
  int width = 0;
  int height = 0;
  IAppController* controller = appController_.load();
  ContentSize(controller, width, height);
  mainView_.resize(width, height, 0, 0);
  teskView_.hide();
  mainView_.show();
  // viewMode_ is 0 for the main view alone, 1 for the bar with the second view below it, and 2
  // while the separate window is up. The old value has to be tested before it is overwritten, or
  // that window would stay open.
  if (viewMode_ == 2 && controller != nullptr) controller->hideTeskType3Window();
  viewMode_ = 0;
}

void ViewMediatorUI::showTeskView() {
  if (showSSOInfo()) {
    sendMessageToView("showWebSSOPollingScreen", "");
  } else {
    sendMessageToView("showLUMOScreen", "");
  }
  int width = 0;
  int height = 0;
  IAppController* controller = appController_.load();
  ContentSize(controller, width, height);
  // resize takes the size first, then the origin. With content of 800 by 600, the main view
  // becomes 800 by 40 at 0,0 and the other view 800 by 560 at 0,40, so the two meet without
  // overlapping.
  mainView_.resize(width, kTopBarHeight, 0, 0);
  mainView_.show();
  teskView_.resize(width, height - kTopBarHeight, 0, kTopBarHeight);
  teskView_.show();
  if (viewMode_ == 2 && controller != nullptr) controller->hideTeskType3Window();
  viewMode_ = 1;
}

// Reads the delegate on the calling thread, without the hop that the geometry getters below make.
// Null without a delegate or a window.
platform::AppWindow* ViewMediatorUI::getMainWindow() const {
  IAppController* controller = appController_.load();
  return controller ? controller->window() : nullptr;
}

void ViewMediatorUI::showMainViewOnMainThread() {
  withAppController([](IAppController& c) { c.showMainView(); }, true);
}

void ViewMediatorUI::showTeskViewOnMainThread() {
  withAppController([](IAppController& c) { c.showTeskView(); }, true);
}

// Only queues the request, so viewMode_ can be 2 before the window appears. The 2 is what makes
// the next showMainView or showTeskView hide that window again.
void ViewMediatorUI::showTeskType3WindowOnMainThread() {
  withAppController([](IAppController& c) { c.showTeskType3Window(); }, false);
  viewMode_ = 2;
}

void ViewMediatorUI::hideTeskType3WindowOnMainThread() {
  withAppController([](IAppController& c) { c.hideTeskType3Window(); }, false);
  viewMode_ = 0;
}

// Title and menu are set before Present, so the window does not come up with old text. The menu is
// localized even when there is no window.
void ViewMediatorUI::showWindow(const std::string& title) {
  withAppController(
      [title](IAppController& c) {
        if (platform::AppWindow* window = c.window()) window->SetTitle(title);
        c.localizeMenu(c.mainMenu());
        if (platform::AppWindow* window = c.window()) window->Present();
        c.adjustTrafficLights();
      },
      true);
}

void ViewMediatorUI::hideWindow() {
  withAppController(
      [](IAppController& c) {
        if (platform::AppWindow* window = c.window()) window->OrderOut();
      },
      true);
}

// The argument is ignored: true and false both present the window.
void ViewMediatorUI::bringApplicationToFront(bool) {
  withAppController(
      [](IAppController& c) {
        if (platform::AppWindow* window = c.window()) window->Present();
      },
      true);
}

void ViewMediatorUI::terminateApplication() {
  // Not waited for: the application's end waits for the threads that may call this.
  withAppController([](IAppController& c) { c.terminate(); }, false);
}

void ViewMediatorUI::OnTopNavDragStart() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "OnTopNavDragStart()");
  withAppController(
      [](IAppController& c) {
        if (platform::AppWindow* window = c.window()) window->BeginMoveDrag();
      },
      true);
}

void ViewMediatorUI::zoomMainWindow() {
  withAppController(
      [](IAppController& c) {
        if (platform::AppWindow* window = c.window()) window->Zoom();
      },
      true);
}

void ViewMediatorUI::sendLogoClickEvent() {
  IngestWrapper& ingest = host().ingestWrapper();
  ingest.sendEvent("", ingest.getWorkflowName(), "click", "ovlogo", "", {});
}

// Reads the frame and the zoom state in one hop, so they describe the same moment. A window at
// 100,50 of 800 by 600 that is not zoomed gives "--dims=100:50:800:600:0".
std::string ViewMediatorUI::getWindowDimensionsArgument() {
  platform::Rect frame;
  bool zoomed = false;
  withAppController(
      [&](IAppController& c) {
        if (platform::AppWindow* window = c.window()) {
          frame = window->Frame();
          zoomed = window->IsZoomed();
        }
      },
      true);
  return "--dims=" + std::to_string(frame.x) + ":" + std::to_string(frame.y) + ":" +
         std::to_string(frame.width) + ":" + std::to_string(frame.height) + ":" +
         (zoomed ? "1" : "0");
}

// Writing to a local by reference is sound here because the hop is waited for. The result stays 0
// without a delegate or a window. Each of these getters makes its own hop, so values from several
// calls can straddle a move or resize.
int32_t ViewMediatorUI::getWindowX() {
  int32_t x = 0;
  withAppController(
      [&](IAppController& c) {
        if (platform::AppWindow* window = c.window()) x = window->Frame().x;
      },
      true);
  return x;
}

int32_t ViewMediatorUI::getWindowY() {
  int32_t y = 0;
  withAppController(
      [&](IAppController& c) {
        if (platform::AppWindow* window = c.window()) y = window->Frame().y;
      },
      true);
  return y;
}

// The width of the window's frame, not of the content area that the view layouts are computed
// from.
int32_t ViewMediatorUI::getWindowWidth() {
  int32_t width = 0;
  withAppController(
      [&](IAppController& c) {
        if (platform::AppWindow* window = c.window()) width = window->Frame().width;
      },
      true);
  return width;
}

int32_t ViewMediatorUI::getWindowHeight() {
  int32_t height = 0;
  withAppController(
      [&](IAppController& c) {
        if (platform::AppWindow* window = c.window()) height = window->Frame().height;
      },
      true);
  return height;
}

bool ViewMediatorUI::isWindowZoomed() {
  bool zoomed = false;
  withAppController(
      [&](IAppController& c) {
        if (platform::AppWindow* window = c.window()) zoomed = window->IsZoomed();
      },
      true);
  return zoomed;
}
