#ifndef PLATFORM_WINDOW_APP_WINDOW_H_
#define PLATFORM_WINDOW_APP_WINDOW_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace platform {

class ParentView;

// A rectangle in points; x and y of a window's frame are its position on the screen, of a view
// its position from the parent's top-left corner.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The three buttons a window without a system title bar draws over its content.
enum class WindowButton { kClose, kMinimise, kZoom };

struct AppWindowOptions {
  int width = 800;
  int height = 600;
  // Without one the window has no system title bar: its page draws the top bar, and the close,
  // minimise and zoom buttons are laid over the content (see MoveWindowButton).
  bool titleBar = true;
  // Never put in full-screen mode, by the user or the desktop.
  bool noFullScreen = true;
  // The user asked to close the window (title-bar button, keyboard, desktop); true closes it,
  // which hides it. Without a handler the window hides.
  std::function<bool()> onCloseRequest;
  // The content changed size.
  std::function<void()> onResize;
  // Keyboard shortcuts, each an accelerator in the toolkit's notation ("<Primary>q") with what
  // it does; they take the key before the content does.
  std::vector<std::pair<std::string, std::function<void()>>> shortcuts;
};

// A top-level window of the application with a content view to put web views in.
// Thread safety: SetCloseButtonEnabled from any thread; everything else on the main thread.
class AppWindow : public Window {
 public:
  // A window of the toolkit; null when the toolkit is not initialised (see InitMainThread). The
  // window starts hidden.
  static std::unique_ptr<AppWindow> Create(const AppWindowOptions& options);

  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  // Shows the window, raises it and gives it the keyboard, with a time stamp that puts it before
  // other applications' windows. A desktop's focus-stealing rules may still keep it behind.
  virtual void Present() = 0;
  // Hides the window.
  virtual void OrderOut() = 0;
  virtual bool IsVisible() const = 0;
  // Moves the window with the pointer while the primary button stays down, from where the
  // pointer is now.
  virtual void BeginMoveDrag() = 0;
  // Maximises the window, or gives it back its size when it is maximised.
  virtual void Zoom() = 0;
  virtual bool IsZoomed() const = 0;
  virtual void Minimise() = 0;
  // Position on the screen and size of the window, as the desktop reports them.
  virtual Rect Frame() const = 0;
  virtual void Resize(int width, int height) = 0;
  // The view the web views go in, and its size.
  virtual ParentView* ContentView() = 0;
  virtual Rect ContentBounds() const = 0;

  // The title-bar buttons of a window without a system title bar: moves one to (x, y) from the
  // content's top-left corner, keeping its size. Nothing for a window with a title bar.
  virtual void MoveWindowButton(WindowButton button, int x, int y) = 0;
  // Where the button is now, from the content's top-left corner; zero without the button.
  virtual Rect WindowButtonFrame(WindowButton button) const = 0;
  // Clicks the button as the user would.
  virtual void ClickWindowButton(WindowButton button) = 0;
  // Asks to close the window as the desktop's close would.
  virtual void RequestClose() = 0;
};

}  // namespace platform

#endif  // PLATFORM_WINDOW_APP_WINDOW_H_
