#ifndef PLATFORM_DESKTOP_INSTALLED_BROWSERS_H_
#define PLATFORM_DESKTOP_INSTALLED_BROWSERS_H_

#include <string>

namespace platform {

// Browsers are not application bundles here: each browser the installer can name (by its
// bundle identifier or its application name) maps to the program names its Linux packages
// install, looked up on the console user's search path:
//   com.google.Chrome        "Google Chrome"  google-chrome, google-chrome-stable
//   org.mozilla.firefox      "Firefox"        firefox, firefox-esr
//   com.operasoftware.Opera  "Opera"          opera
//   org.mozilla.SeaMonkey    "Seamonkey"      seamonkey
// Safari has no Linux build and is never found. Identifiers and names compare without ASCII
// case. The search path is PATH, or /usr/local/bin:/usr/bin:/bin when PATH is unset; a root
// process (elevated for the console user, whose own variables it does not have) takes only
// programs that nobody but root can change. Thread safety: no state; any thread.

// The first installed program of the browser with that bundle identifier; `path` is set only
// on success.
bool FindBrowserForBundleId(const std::string& bundleIdentifier, std::string& path);

// The same for the browser's application name, as the "open" tool is given it.
bool FindBrowserForApplicationName(const std::string& applicationName, std::string& path);

// An absolute http or https address with a host and no control characters: the only text a
// browser is started with. Blanks and quotes may stay, since the address travels as one
// argument, never through a shell.
bool IsWebAddress(const std::string& url);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_INSTALLED_BROWSERS_H_
