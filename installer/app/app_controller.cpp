/*
 * Runs the windowed installer: builds the menu and both windows, hands the main window's content
 * to the view mediator, and runs the main loop until the workflow allows an end. User actions go
 * to the mediator as page messages, and the mediator calls back through the controller it was
 * given. The mediator belongs to the context, so the controller's pointer to it is null before
 * launch and again after teardown, and the methods that use it test for that. The controller must
 * be cut off from the mediator before the context is destroyed.
 */
#include "installer/app/app_controller.h"

#include "foundation/http/url_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_manager.h"
#include "installer/workflow/workflow_types.h"
#include "platform/webview/web_view.h"
#include "platform/window/main_thread.h"
#include "ui/view_mediator_ui.h"

namespace {

constexpr char kCategory[] = "AppController";
constexpr int kMainWindowWidth = 800;
constexpr int kMainWindowHeight = 600;
constexpr int kType3WindowWidth = 560;
constexpr int kType3WindowHeight = 680;
// Where the window's buttons sit over the page's top bar: their left edges, and their lower
// edges below the top.
constexpr int kTrafficLightX[] = {15, 35, 55};
constexpr int kTrafficLightBottom = 28;

// Every "{0}" of `text` replaced by `value`.
std::string ReplacePlaceholder(std::string text, const std::string& value) {
  // The search resumes behind the inserted value, so a value that itself contains "{0}" is not
  // expanded again, which would never end. For "About {0}" and "Orvane", the match is at 6, the
  // text becomes "About Orvane", and the search goes on from 12 and finds nothing.
  for (size_t at = text.find("{0}"); at != std::string::npos; at = text.find("{0}", at)) {
    text.replace(at, 3, value);
    at += value.size();
  }
  return text;
}

}  // namespace

bool Type3WindowDelegate::windowShouldClose() {
  // This also presents the main window again, so the view chosen below appears in a window the
  // user can see.
  controller_.hideTeskType3Window();
  if (ViewMediatorUI* view = controller_.viewMediator()) {
    view->showMainViewOnMainThread();
    view->showStatusScreen(0);
  }
  controller_.context().workflowManager().setCurrentState(START_SIGNIN_WORKFLOW);
  return false;
}

AppController::AppController(ApplicationContext& context) : context_(context) {
  auto quit = std::make_unique<platform::Menu>();
  quit->title = "Install";
  platform::MenuItem quitItem;
  quitItem.title = "Quit";
  quitItem.accelerator = "<Primary>q";
  quitItem.action = [this] { applicationShouldTerminate(); };
  quit->items.push_back(std::move(quitItem));
  platform::MenuItem application;
  // The title has to be copied before the next statement moves the submenu away.
  application.title = quit->title;
  application.submenu = std::move(quit);
  mainMenu_.items.push_back(std::move(application));

  platform::AppWindowOptions main;
  main.width = kMainWindowWidth;
  main.height = kMainWindowHeight;
  main.titleBar = false;
  main.onCloseRequest = [this] { return windowShouldClose(); };
  main.onResize = [this] { windowDidResize(); };
  // The shortcuts are derived from the menu, so the menu must be complete by now; an item added
  // later would not be among them.
  main.shortcuts = platform::MenuShortcuts(mainMenu_);
  window_ = platform::AppWindow::Create(main);

  // The type-3 window's close handler goes through this delegate, so it is made before the window.
  // It is also declared before the windows in the class and is therefore destroyed after them.
  type3WindowDelegate_ = std::make_unique<Type3WindowDelegate>(*this);
  platform::AppWindowOptions type3;
  type3.width = kType3WindowWidth;
  type3.height = kType3WindowHeight;
  type3.onCloseRequest = [this] { return type3WindowDelegate_->windowShouldClose(); };
  // With the same shortcuts, the quit key also works while the type-3 window is in front.
  type3.shortcuts = main.shortcuts;
  teskType3Window_ = platform::AppWindow::Create(type3);
}

AppController::~AppController() {
  // The mediator can outlive this object, and must not keep a pointer to it. After
  // applicationWillTerminate the pointer is already null and nothing is left to do.
  if (viewMediator_ != nullptr) viewMediator_->setAppController(nullptr);
}

void AppController::applicationDidFinishLaunching() {
  platform::AcceptAllCookies();
  // The cast gives null for a mediator that is not the windowed one, and launching then stops with
  // a log entry.
  viewMediator_ = dynamic_cast<ViewMediatorUI*>(context_.viewMediator());
  if (viewMediator_ == nullptr || !window_) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "applicationDidFinishLaunching: no view mediator or window");
    return;
  }
  viewMediator_->setAppController(this);
  const std::string page = context_.bundlePath() + "/Contents/Resources/resources/index.html";
  viewMediator_->createHTMLViews(window_->ContentView(), FileUrlForPath(page));
  adjustTrafficLights();
}

bool AppController::applicationShouldTerminate() {
  // A quit request usually passes here twice. The first one only sends the page's cancel message;
  // once the workflow has reached TERMINATE_WUR, terminate() leads here again and the main loop is
  // told to end.
  if (context_.workflowManager().getCurrentState() == TERMINATE_WUR) {
    platform::QuitMainLoop();
    return true;
  }
  if (viewMediator_ != nullptr) viewMediator_->processMessageFromView("cancelButtonClicked", "");
  return false;
}

void AppController::applicationWillTerminate() {
  // The context's end waits for the threads that may be waiting for this one.
  platform::EndMainThreadTasks();
  // Both pointers are cleared while the mediator still exists, because destroying the context ends
  // it. The destructor then finds null and does not touch a dead object.
  if (viewMediator_ != nullptr) viewMediator_->setAppController(nullptr);
  viewMediator_ = nullptr;
  ApplicationContext::destroyInstance();
}

bool AppController::windowShouldClose() {
  if (viewMediator_ != nullptr) viewMediator_->processMessageFromView("cancelButtonClicked", "");
  return false;
}

void AppController::showMainView() {
  if (viewMediator_ != nullptr) viewMediator_->showMainView();
}

void AppController::showTeskView() {
  if (viewMediator_ != nullptr) viewMediator_->showTeskView();
}

void AppController::showTeskType3Window() {
  if (window_) window_->OrderOut();
  if (teskType3Window_) teskType3Window_->Present();
}

void AppController::hideTeskType3Window() {
  if (teskType3Window_) teskType3Window_->OrderOut();
  if (window_) window_->Present();
}

platform::ParentView* AppController::teskType3MainView() {
  return teskType3Window_ ? teskType3Window_->ContentView() : nullptr;
}

void AppController::localizeMenu(platform::Menu& menu) {
  for (platform::MenuItem& item : menu.items) {
    if (item.separator) continue;
    if (viewMediator_ != nullptr) {
      // The lookup key is built from the current title: "About" asks for "ovi.menu.About". A menu
      // should therefore be localized once, since a second pass would look up the translated
      // title. An empty result keeps the title as it is.
      const std::string text =
          ReplacePlaceholder(viewMediator_->getLocalizedString("ovi.menu." + item.title),
                             context_.configXml.getProductName());
      if (!text.empty()) {
        item.title = text;
        if (item.submenu) item.submenu->title = text;
      }
    }
    // Submenus are visited even when their parent's title had no translation.
    if (item.submenu) localizeMenu(*item.submenu);
  }
}

void AppController::adjustTrafficLights() {
  if (!window_) return;
  // The order must match kTrafficLightX, as both are read with the same index.
  constexpr platform::WindowButton kButtons[] = {platform::WindowButton::kClose,
                                                 platform::WindowButton::kMinimise,
                                                 platform::WindowButton::kZoom};
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    const platform::Rect frame = window_->WindowButtonFrame(kButtons[i]);
    // The position is a top edge, so the height is taken off the common lower edge: a button 12
    // high goes to y 16 and ends at 28, whatever the height of its neighbours.
    window_->MoveWindowButton(kButtons[i], kTrafficLightX[i], kTrafficLightBottom - frame.height);
  }
}

int runUIApplication() {
  if (!platform::InitMainThread()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "No display can be opened: the installer's window cannot be shown.");
    return 1;
  }
  // The controller creates windows in its constructor, so it comes after the toolkit's start. It
  // stays alive until applicationWillTerminate has taken the context down, and the context must
  // not be used after that.
  AppController controller(*ApplicationContext::getInstance());
  controller.applicationDidFinishLaunching();
  platform::RunMainLoop();
  controller.applicationWillTerminate();
  return 0;
}
