#ifndef PLATFORM_WINDOW_DISPLAY_H_
#define PLATFORM_WINDOW_DISPLAY_H_

namespace platform {

// True when this process can reach a graphical session: DISPLAY or WAYLAND_DISPLAY is set and
// not empty. Windows can only be brought to the front where this holds. Any thread.
bool HasDisplay();

}  // namespace platform

#endif  // PLATFORM_WINDOW_DISPLAY_H_
