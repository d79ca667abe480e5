#ifndef PLATFORM_WINDOW_WINDOW_H_
#define PLATFORM_WINDOW_WINDOW_H_

namespace platform {

// A top-level window of the user interface, as the UI layer hands it out (its main window, for
// one). The UI layer implements it over its toolkit; code below the UI only holds the pointer.
// Thread safety: may be called from any thread; an implementation hands the change to its
// toolkit's main loop.
class Window {
 public:
  virtual ~Window() = default;

  // Enables or disables the window's close button; a window without one stays as it is.
  virtual void SetCloseButtonEnabled(bool enabled) = 0;
};

}  // namespace platform

#endif  // PLATFORM_WINDOW_WINDOW_H_
