/*
 * The window and the controller append to one CallJournal owned by the test, so their calls form a
 * single sequence whose order can be checked. Calls that return state, and some that do nothing
 * here, leave no entry. The journal is held by reference and must outlive both fakes.
 */
#ifndef UI_FAKE_APP_CONTROLLER_H_
#define UI_FAKE_APP_CONTROLLER_H_

// An application delegate whose window and layouts write to a journal. Test code only.

#include <string>

#include "platform/window/app_window.h"
#include "platform/window/menu.h"
#include "tests/support/call_journal.h"
#include "ui/app_delegate.h"

namespace ui_test {

// Keeps just enough state for a caller to read back what it set: the title and the zoom flag.
// Button positions and sizes are accepted and dropped.
class FakeWindow : public platform::AppWindow {
 public:
  explicit FakeWindow(fakes::CallJournal& journal) : journal_(journal) {}
  void SetCloseButtonEnabled(bool enabled) override {
    journal_.add(std::string("Window::SetCloseButtonEnabled(") + (enabled ? "true" : "false") +
                 ")");
  }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  void Present() override { journal_.add("Window::Present()"); }
  void OrderOut() override { journal_.add("Window::OrderOut()"); }
  // Stays true even after OrderOut, so hiding has to be checked through the journal.
  bool IsVisible() const override { return true; }
  void BeginMoveDrag() override { journal_.add("Window::BeginMoveDrag()"); }
  void Zoom() override { zoomed = !zoomed; }
  bool IsZoomed() const override { return zoomed; }
  void Minimise() override {}
  // Resize leaves this frame alone; a test that needs another size assigns the public field, and
  // ContentBounds follows with its origin at 0, 0.
  platform::Rect Frame() const override { return frame; }
  void Resize(int, int) override {}
  platform::ParentView* ContentView() override { return nullptr; }
  platform::Rect ContentBounds() const override { return {0, 0, frame.width, frame.height}; }
  void MoveWindowButton(platform::WindowButton, int, int) override {}
  platform::Rect WindowButtonFrame(platform::WindowButton) const override { return {}; }
  void ClickWindowButton(platform::WindowButton) override {}
  void RequestClose() override {}

  platform::Rect frame{120, 80, 1024, 640};
  bool zoomed = false;

 private:
  fakes::CallJournal& journal_;
  std::string title_;
};

class FakeAppController : public IAppController {
 public:
  // The window is built from the parameter, not from journal_, because window_ is declared first
  // and journal_ is not yet bound at that point.
  explicit FakeAppController(fakes::CallJournal& journal) : window_(journal), journal_(journal) {}
  platform::AppWindow* window() override { return &window_; }
  void showMainView() override { journal_.add("App::showMainView()"); }
  void showTeskView() override { journal_.add("App::showTeskView()"); }
  void showTeskType3Window() override { journal_.add("App::showTeskType3Window()"); }
  void hideTeskType3Window() override { journal_.add("App::hideTeskType3Window()"); }
  platform::AppWindow* teskType3Window() override { return nullptr; }
  platform::ParentView* teskType3MainView() override { return type3Parent; }
  platform::Menu& mainMenu() override { return menu_; }
  void localizeMenu(platform::Menu&) override { journal_.add("App::localizeMenu()"); }
  void adjustTrafficLights() override { journal_.add("App::adjustTrafficLights()"); }
  void terminate() override { journal_.add("App::terminate()"); }

  FakeWindow window_;
  // What teskType3MainView returns; null until a test sets it.
  platform::ParentView* type3Parent = nullptr;

 private:
  platform::Menu menu_;
  fakes::CallJournal& journal_;
};

}  // namespace ui_test

#endif  // UI_FAKE_APP_CONTROLLER_H_
