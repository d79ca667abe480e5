#ifndef FOUNDATION_SYSTEM_DESKTOP_HELPERS_H_
#define FOUNDATION_SYSTEM_DESKTOP_HELPERS_H_

#include <string>

namespace platform {
class Window;
}

// Small helpers that talk to the desktop directly. None of them logs.
// Thread safety: no state; any thread (a window change is handed to the UI's main loop).

// Starts the system monitor: the platform settings' tool "activity-monitor", else
// /usr/bin/gnome-system-monitor, with no arguments and without waiting for it. True when it
// started.
bool openActivityMonitor();

// Enables or disables the window's close button. Nothing happens without a display or a window.
void EnableWindowCloseButton(platform::Window* window, bool enabled);

// Looks for the application bundle (Name.app) whose Info.plist names `bundleIdentifier` as its
// CFBundleIdentifier (ASCII case ignored) in the system's Applications folder, then in the
// console user's own Applications folder, and the folders below them. A bundle inside a trash
// folder does not count. `path` is set only on success.
bool GetApplicationPathForBundleId(const std::string& bundleIdentifier, std::string& path);

#endif  // FOUNDATION_SYSTEM_DESKTOP_HELPERS_H_
