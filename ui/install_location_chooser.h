#ifndef UI_INSTALL_LOCATION_CHOOSER_H_
#define UI_INSTALL_LOCATION_CHOOSER_H_

#include <functional>
#include <optional>
#include <string>

#include "platform/system/volume_facts.h"
#include "platform/window/folder_panel.h"

// Filters what the install-location panel lists and tests whether a chosen folder can take an
// installation. Error numbers of isInstallableFile: "1" the root of its volume; "3" on a
// removable, unmountable or read-only volume (or one whose facts cannot be had) outside the
// user's home folder; "4" not on a local device; "5" on a case-sensitive volume; "6" read-only
// volume or immutable folder; "7" anything else (missing, no folder, a bundle, facts unreadable).
// Thread safety: any thread; it holds no state of its own.
class OVMOpenPanelDelegate {
 public:
  explicit OVMOpenPanelDelegate(const platform::VolumeFactsProvider& volumes);

  // The process-wide delegate over the running host, made on first use.
  static OVMOpenPanelDelegate& sharedDelegate();
  static void finalize() {}

  bool panelShouldShowFilename(const std::string& path) const;
  bool panelIsValidFilename(const std::string& path) const;
  // True for a folder the panel may list and take: a path, and no bundle.
  bool restrictFileOrPackage(const std::string& path) const;
  // True when `path` can take an installation; otherwise `errorNumStr` holds the reason.
  bool isInstallableFile(const std::string& path, std::string& errorNumStr) const;
  // The mount point of the volume holding `path`, tried on its parents while it does not exist.
  bool findMountPoint(const std::string& path, std::string& mountPoint) const;
  bool isVolumeRoot(const std::string& path, bool& root) const;

 private:
  const platform::VolumeFactsProvider& volumes_;
};

// Runs the install-location panel for folders and keeps its outcome. Nothing in the installer
// opens it: the page's location button launches the desktop application instead.
// Thread safety: one thread at a time; browseCall waits for the main thread.
class BrowseObject {
 public:
  using PanelRunner =
      std::function<std::optional<platform::FolderChoice>(const platform::FolderPanelOptions&)>;

  // The panel of the toolkit with the shared delegate.
  BrowseObject();
  BrowseObject(PanelRunner runPanel, const OVMOpenPanelDelegate& delegate);

  void browseCall(const std::string& initialPath);

  bool succeeded() const { return _succeeded; }
  std::string outInstallPath() const { return _outInstallPath; }
  std::string outDisplayPath() const { return _outDisplayPath; }
  std::string outErrNumStr() const { return _outErrNumStr; }

 private:
  bool _succeeded = false;
  std::string _outInstallPath;
  std::string _outDisplayPath;
  std::string _outErrNumStr;
  PanelRunner runPanel_;
  const OVMOpenPanelDelegate& delegate_;
};

#endif  // UI_INSTALL_LOCATION_CHOOSER_H_
