#include "foundation/system/desktop_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/threads/process_utils.h"
#include "platform/bundle/bundle.h"
#include "platform/settings/platform_settings.h"
#include "platform/window/display.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kActivityMonitorTool = "activity-monitor";
constexpr const char* kDefaultActivityMonitorPath = "/usr/bin/gnome-system-monitor";
// Applications lie a few folders deep at most (Utilities/<suite>/<product>/Name.app).
constexpr int kMaxFolderDepth = 5;

bool SameIdentifier(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool InTrash(const std::string& path) {
  return path.find("/.Trash/") != std::string::npos ||
         path.find("/.Trashes/") != std::string::npos;
}

// A folder that is no link: links are not followed, so a loop of them cannot hold the walk.
bool IsRealFolder(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Sorted, so the same tree always gives the same answer.
std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> FindBundle(const std::string& folder, const std::string& identifier,
                                      int depth) {
  for (const std::string& name : SortedNames(folder)) {
    const std::string path = folder + "/" + name;
    if (!IsRealFolder(path)) continue;
    if (name.size() > 4 && name.ends_with(".app")) {
      const std::optional<platform::Bundle> bundle = platform::Bundle::Open(path);
      if (bundle && !InTrash(path) &&
          SameIdentifier(bundle->infoString("CFBundleIdentifier"), identifier)) {
        return path;
      }
      continue;
    }
    if (depth < kMaxFolderDepth) {
      if (std::optional<std::string> found = FindBundle(path, identifier, depth + 1)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool openActivityMonitor() {
  const std::map<std::string, std::string>& tools = platform::GetPlatformSettings().toolPaths;
  const auto configured = tools.find(kActivityMonitorTool);
  const std::string tool = configured != tools.end() && !configured->second.empty()
                               ? configured->second
                               : kDefaultActivityMonitorPath;
  // The monitor is the program itself, not a launcher that ends at once: waiting would hold
  // the caller until the user closes it.
  int errorCode = 0;
  int exitStatus = 0;
  return ProcessUtils::LaunchProcess(tool, {}, errorCode, false, exitStatus, false, nullptr);
}

void EnableWindowCloseButton(platform::Window* window, bool enabled) {
  if (window == nullptr || !platform::HasDisplay()) return;
  window->SetCloseButtonEnabled(enabled);
}

bool GetApplicationPathForBundleId(const std::string& bundleIdentifier, std::string& path) {
  if (bundleIdentifier.empty()) return false;
  // The system's applications first, then those the console user installed for themselves.
  std::vector<std::string> folders;
  std::string folder;
  if (FileUtils::GetFolderPath(FOLDER_APPLICATIONS, folder)) folders.push_back(folder);
  if (FileUtils::GetFolderPath(FOLDER_CONSOLE_USER_HOME, folder)) {
    folders.push_back(folder + "/Applications");
  }
  for (const std::string& applications : folders) {
    if (std::optional<std::string> found = FindBundle(applications, bundleIdentifier, 0)) {
      path = std::move(*found);
      return true;
    }
  }
  return false;
}
