#ifndef PLATFORM_WINDOW_FOLDER_PANEL_H_
#define PLATFORM_WINDOW_FOLDER_PANEL_H_

#include <functional>
#include <optional>
#include <string>

namespace platform {

struct FolderPanelOptions {
  // Empty: the toolkit's own.
  std::string title;
  std::string prompt;
  std::string startFolder;
  // Which entries the panel lists; none: every folder.
  std::function<bool(const std::string& path)> shouldShow;
  // Whether a chosen folder is taken; the panel stays open for another choice when it is not.
  // None: every folder.
  std::function<bool(const std::string& path)> isValid;
};

struct FolderChoice {
  std::string path;
  // The path in precomposed canonical form (NFC), for showing it.
  std::string displayPath;
};

// Runs a modal panel that chooses one folder and may create folders. The chosen folder, or none
// when the user cancelled or the toolkit is not running. Waits for the main thread, where the
// panel runs.
std::optional<FolderChoice> RunFolderPanel(const FolderPanelOptions& options);

}  // namespace platform

#endif  // PLATFORM_WINDOW_FOLDER_PANEL_H_
