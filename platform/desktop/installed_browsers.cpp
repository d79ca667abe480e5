/*
 * Finds the program that stands for a browser on this system and decides which addresses may be
 * given to one. A lookup matches the identifier or name against a fixed table, then tries that
 * row's program names in the folders of the search path. The first candidate that passes the file
 * checks is the result.
 */
#include "platform/desktop/installed_browsers.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/files/root_control.h"
#include "platform/http/url_parts.h"

namespace platform {
namespace {

// Within one folder, `programs` are tried in the order listed.
struct KnownBrowser {
  const char* bundleIdentifier;
  const char* applicationName;
  std::vector<const char*> programs;
};

const std::vector<KnownBrowser>& KnownBrowsers() {
  static const std::vector<KnownBrowser> browsers = {
      {"com.google.Chrome", "Google Chrome", {"google-chrome", "google-chrome-stable"}},
      {"org.mozilla.firefox", "Firefox", {"firefox", "firefox-esr"}},
      {"com.operasoftware.Opera", "Opera", {"opera"}},
      {"org.mozilla.SeaMonkey", "Seamonkey", {"seamonkey"}},
  };
  return browsers;
}

bool SameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Splits PATH at its colons and keeps the absolute entries: "relative:/a::/b" gives /a and /b.
std::vector<std::string> SearchFolders() {
  const char* variable = getenv("PATH");
  const std::string_view path = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> folders;
  size_t start = 0;
  // With <=, an empty path still takes one turn, yielding an empty folder that is dropped; min()
  // turns "no colon left" into the end of the text, so the last entry is read too.
  while (start <= path.size()) {
    const size_t colon = std::min(path.find(':', start), path.size());
    const std::string_view folder = path.substr(start, colon - start);
    // A relative entry would name whatever the working folder holds.
    if (folder.starts_with('/')) folders.emplace_back(folder);
    start = colon + 1;
  }
  return folders;
}

bool IsRunnableProgram(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to an executable file passes. The regular-file test is
  // needed because folders usually carry execute bits as well.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & 0111) == 0) {
    return false;
  }
  std::string reason;
  // The ownership check is made just for root; `reason` is required by the call and not used
  // further.
  return geteuid() != 0 || IsControlledByRootOnly(path, reason);
}

bool FindProgram(const KnownBrowser& browser, std::string& path) {
  // Folders form the outer loop, so a second-choice name in an earlier folder beats the first
  // choice in a later one.
  for (const std::string& folder : SearchFolders()) {
    for (const char* program : browser.programs) {
      const std::string candidate = folder + "/" + program;
      if (IsRunnableProgram(candidate)) {
        path = candidate;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool FindBrowserForBundleId(const std::string& bundleIdentifier, std::string& path) {
  for (const KnownBrowser& browser : KnownBrowsers()) {
    if (SameIgnoringCase(bundleIdentifier, browser.bundleIdentifier)) {
      // The search ends at the matching row even if nothing is installed, since no identifier
      // occurs twice in the table.
      return FindProgram(browser, path);
    }
  }
  return false;
}

bool FindBrowserForApplicationName(const std::string& applicationName, std::string& path) {
  for (const KnownBrowser& browser : KnownBrowsers()) {
    if (SameIgnoringCase(applicationName, browser.applicationName)) {
      return FindProgram(browser, path);
    }
  }
  return false;
}

bool IsWebAddress(const std::string& url) {
  // unsigned char keeps bytes from 0x80 up from turning negative, so UTF-8 text is not mistaken
  // for control characters.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  const UrlParts parts = SplitUrl(url);
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

}  // namespace platform
