#ifndef PLATFORM_DESKTOP_URL_OPENER_H_
#define PLATFORM_DESKTOP_URL_OPENER_H_

#include <string>

namespace platform {

// Opens the URL in the user's default browser: starts the platform settings' "xdg-open" tool
// detached (its own session, never our child once started) with the URL as its one argument,
// without a shell. Only http and https URLs without blanks or control
// characters are handed over: a page or a server must not be able to start local files or
// other scheme handlers. False when the URL is refused or the tool could not be started.
bool OpenUrlInBrowser(const std::string& url);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_URL_OPENER_H_
