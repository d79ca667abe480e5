#ifndef INSTALLER_APP_APP_CONTROLLER_H_
#define INSTALLER_APP_APP_CONTROLLER_H_

#include <memory>
#include <string>

#include "platform/window/app_window.h"
#include "platform/window/menu.h"
#include "ui/app_delegate.h"

class ApplicationContext;
class AppController;
class ViewMediatorUI;

// The delegate of the separate window that shows an organisation's own (type-3) sign-in page.
class Type3WindowDelegate {
 public:
  explicit Type3WindowDelegate(AppController& controller) : controller_(controller) {}

  // The user closed the type-3 window: back to the main view with the spinner, and the sign-in
  // starts over. The window is only hidden (false).
  bool windowShouldClose();

 private:
  AppController& controller_;
};

// The UI role's application delegate and main-window controller: it makes the main window
// (without a system title bar; the page draws the top bar), the type-3 window and the menu,
// connects the main window to the view mediator and loads the page, and turns every close and
// quit request into the page's cancel flow unless the workflow is ending.
// Thread safety: main thread only.
class AppController : public IAppController {
 public:
  // The main and the type-3 window; the main window starts hidden, as the page shows it when it
  // is ready.
  explicit AppController(ApplicationContext& context);
  ~AppController() override;
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  void applicationDidFinishLaunching();
  // True when the application ends now (the workflow's terminate state); otherwise the page's
  // cancel flow starts and the application goes on.
  bool applicationShouldTerminate();
  // Stops the main thread's tasks and tears the context down.
  void applicationWillTerminate();
  // The main window's close button: the page's cancel flow; the window stays (false).
  bool windowShouldClose();
  void windowDidResize() { adjustTrafficLights(); }

  // IAppController
  platform::AppWindow* window() override { return window_.get(); }
  void showMainView() override;
  void showTeskView() override;
  void showTeskType3Window() override;
  void hideTeskType3Window() override;
  platform::AppWindow* teskType3Window() override { return teskType3Window_.get(); }
  platform::ParentView* teskType3MainView() override;
  platform::Menu& mainMenu() override { return mainMenu_; }
  void localizeMenu(platform::Menu& menu) override;
  void adjustTrafficLights() override;
  void terminate() override { applicationShouldTerminate(); }

  ApplicationContext& context() { return context_; }
  ViewMediatorUI* viewMediator() { return viewMediator_; }

 private:
  ApplicationContext& context_;
  ViewMediatorUI* viewMediator_ = nullptr;  // the context's; null once the context is gone
  std::unique_ptr<Type3WindowDelegate> type3WindowDelegate_;
  platform::Menu mainMenu_;
  std::unique_ptr<platform::AppWindow> window_;
  std::unique_ptr<platform::AppWindow> teskType3Window_;
};

// The UI role: starts the toolkit, runs the application until it ends and returns the exit
// code; 1 when no display can be opened.
int runUIApplication();

#endif  // INSTALLER_APP_APP_CONTROLLER_H_
