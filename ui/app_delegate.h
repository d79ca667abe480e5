#ifndef UI_APP_DELEGATE_H_
#define UI_APP_DELEGATE_H_

namespace platform {
class AppWindow;
class ParentView;
struct Menu;
}  // namespace platform

// The application delegate of the UI role (AppController), as the windowed view mediator reaches
// it: the main window, the type-3 sign-in window and the application's menu.
// Thread safety: main thread only; the mediator hops there first.
class IAppController {
 public:
  virtual ~IAppController() = default;

  // The main window; null before the application has finished launching.
  virtual platform::AppWindow* window() = 0;
  // Lay out the main view alone, or the identity view below the main view's top bar.
  virtual void showMainView() = 0;
  virtual void showTeskView() = 0;
  // The type-3 sign-in window in front of the main window, or the other way round.
  virtual void showTeskType3Window() = 0;
  virtual void hideTeskType3Window() = 0;
  virtual platform::AppWindow* teskType3Window() = 0;
  virtual platform::ParentView* teskType3MainView() = 0;
  virtual platform::Menu& mainMenu() = 0;
  // Translates the titles of `menu` and of its submenus.
  virtual void localizeMenu(platform::Menu& menu) = 0;
  // Puts the main window's close, minimise and zoom buttons in their places over the page.
  virtual void adjustTrafficLights() = 0;
  // Asks the application to end; it ends only in the workflow's terminate state.
  virtual void terminate() = 0;
};

#endif  // UI_APP_DELEGATE_H_
