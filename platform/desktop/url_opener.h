#ifndef PLATFORM_DESKTOP_URL_OPENER_H_
#define PLATFORM_DESKTOP_URL_OPENER_H_

#include <string>

namespace platform {

// An absolute http or https URL with a host and without blanks or control characters: the only
// addresses OpenUrlInBrowser hands over.
bool IsBrowserUrl(const std::string& url);

// Opens the URL in the user's default browser: starts the platform settings' "xdg-open" tool
// detached (its own session, never our child once started) with the URL as its one argument,
// without a shell. Only browser URLs (above) are handed over: a page or a server must not be
// able to start local files or other scheme handlers. False when the URL is refused or the tool
// could not be started.
bool OpenUrlInBrowser(const std::string& url);

// Opens a local file or folder, given as a "file:" URL, in the application the desktop chooses
// for it, the way the Mac opens a file URL: through the same tool, with the path as its one
// argument. The URL names no host (or "localhost"); its path is percent-decoded, and a query or
// fragment is not part of it. Refused (false) unless the path is absolute and exists.
bool OpenFileUrl(const std::string& url);

}  // namespace platform

#endif  // PLATFORM_DESKTOP_URL_OPENER_H_
