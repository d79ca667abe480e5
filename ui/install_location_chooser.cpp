/*
 * Runs a folder panel and decides whether the chosen folder can take an installation. BrowseObject
 * hands the panel two filters from OVMOpenPanelDelegate, then passes the choice to
 * isInstallableFile, which asks the volume facts one question after another and stops at the first
 * refusal. The order of those checks therefore decides which error number a folder with several
 * problems gets.
 */
#include "ui/install_location_chooser.h"

#include <cerrno>
#include <utility>

#include "foundation/files/file_utils.h"

namespace {

// File systems of other machines, under their names on both systems; a cifs share's source
// ("//server/share") begins with "/" like a local device's.
constexpr std::string_view kNetworkFileSystems[] = {"afpfs", "smbfs", "cifs", "smb3",
                                                    "nfs",   "nfs4",  "fuse.sshfs"};

// Compares whole names, so each variant such as "nfs4" needs its own entry in the table.
bool IsNetworkFileSystem(const std::string& type) {
  for (std::string_view name : kNetworkFileSystems) {
    if (type == name) return true;
  }
  return false;
}

// Inside the user's home folder, as a folder: "/home/al" does not hold "/home/alice".
bool IsInsideHome(const std::string& path) {
  std::string home;
  if (!FileUtils::GetFolderPath(FOLDER_USER_HOME, home) || home.empty()) return false;
  while (home.size() > 1 && home.ends_with('/')) home.pop_back();
  // The character after the home must be a slash or the end of the path. A home of "/" needs its
  // own clause, since "/opt" has "o" at index 1.
  return path.starts_with(home) &&
         (path.size() == home.size() || path[home.size()] == '/' || home == "/");
}

// "/data/new" gives "/data" and "/data" gives "/", so repeated calls on an absolute path end at
// "/".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// Keeps a reference only, so the provider must outlive the delegate.
OVMOpenPanelDelegate::OVMOpenPanelDelegate(const platform::VolumeFactsProvider& volumes)
    : volumes_(volumes) {}

OVMOpenPanelDelegate& OVMOpenPanelDelegate::sharedDelegate() {
  static OVMOpenPanelDelegate delegate(platform::SystemVolumeFacts());
  return delegate;
}

bool OVMOpenPanelDelegate::panelShouldShowFilename(const std::string& path) const {
  return restrictFileOrPackage(path);
}

bool OVMOpenPanelDelegate::panelIsValidFilename(const std::string& path) const {
  return restrictFileOrPackage(path);
}

bool OVMOpenPanelDelegate::restrictFileOrPackage(const std::string& path) const {
  return !path.empty() && !volumes_.IsFilePackage(path);
}

bool OVMOpenPanelDelegate::isInstallableFile(const std::string& path,
                                             std::string& errorNumStr) const {
  auto reject = [&errorNumStr](const char* number) {
    errorNumStr = number;
    return false;
  };
  const platform::PathKind kind = path.empty() ? platform::PathKind::kMissing
                                               : volumes_.KindOf(path);
  if (kind == platform::PathKind::kMissing || kind == platform::PathKind::kOther) {
    return reject("7");
  }
  if (kind == platform::PathKind::kUnreadable || volumes_.IsFilePackage(path)) return reject("7");

  platform::MountStatus status;
  const bool haveStatus = volumes_.FileSystemStatus(path, status) == 0;
  // An NFS source such as "server:/export" fails the first test; "//server/share" passes it and is
  // caught by its type.
  if (haveStatus && (!status.source.starts_with('/') || IsNetworkFileSystem(status.type))) {
    return reject("4");
  }

  const std::optional<bool> removable =
      haveStatus ? volumes_.IsRemovable(status) : std::optional<bool>();
  // A fact that cannot be had counts against the folder: with no status, removable stays empty and
  // movable becomes true.
  const std::optional<bool> readOnly = volumes_.IsReadOnly(path);
  // Removable disks are the ones the desktop offers to unmount.
  const bool movable = !removable || *removable || !readOnly || *readOnly;
  // Inside the home the checks go on, so a read-only volume there ends in "6" instead of "3".
  if (movable && !IsInsideHome(path)) return reject("3");

  // Reached with an empty readOnly only inside the home, as an unknown value makes the volume
  // movable.
  if (!readOnly) return reject("7");
  // Unknown immutability, unlike the other facts, counts as not immutable.
  if (volumes_.IsImmutable(path).value_or(false) || *readOnly) return reject("6");

  const std::optional<bool> caseSensitive = volumes_.IsCaseSensitive(path);
  if (!caseSensitive) return reject("7");
  if (*caseSensitive) return reject("5");

  bool root = false;
  // When no mount point is found the folder is not refused here.
  if (isVolumeRoot(path, root) && root) return reject("1");
  // errorNumStr keeps the caller's value on success.
  return true;
}

bool OVMOpenPanelDelegate::findMountPoint(const std::string& path,
                                          std::string& mountPoint) const {
  // A relative path would climb to "/" through ParentOf and be given the wrong volume.
  if (path.empty() || !path.starts_with('/')) return false;
  std::string tried = path;
  for (;;) {
    platform::MountStatus status;
    const int error = volumes_.FileSystemStatus(tried, status);
    if (error == 0) {
      mountPoint = status.mountPoint;
      return true;
    }
    // Only a missing or overlong path can be answered by its parent; other errors end the search,
    // as does "/" itself.
    if ((error != ENOENT && error != ENAMETOOLONG) || tried == "/") return false;
    tried = ParentOf(tried);
  }
}

bool OVMOpenPanelDelegate::isVolumeRoot(const std::string& path, bool& root) const {
  std::string mountPoint;
  if (!findMountPoint(path, mountPoint)) return false;
  // A plain text comparison. A path resolved through a parent is longer than the mount point, so
  // it is not a root.
  root = path == mountPoint;
  return true;
}

BrowseObject::BrowseObject()
    : BrowseObject(&platform::RunFolderPanel, OVMOpenPanelDelegate::sharedDelegate()) {}

BrowseObject::BrowseObject(PanelRunner runPanel, const OVMOpenPanelDelegate& delegate)
    : runPanel_(std::move(runPanel)), delegate_(delegate) {}

void BrowseObject::browseCall(const std::string& initialPath) {
  // These are the results of a cancelled panel, set first so that nothing of an earlier call
  // remains.
  _succeeded = true;
  _outErrNumStr = "0";
  _outDisplayPath = initialPath;
  _outInstallPath = initialPath;

  platform::FolderPanelOptions options;
  options.shouldShow = [this](const std::string& path) {
    return delegate_.panelShouldShowFilename(path);
  };
  options.isValid = [this](const std::string& path) {
    return delegate_.panelIsValidFilename(path);
  };
  if (!initialPath.empty() && FileUtils::PathExists(initialPath)) {
    options.startFolder = initialPath;
  } else {
    FileUtils::GetFolderPath(FOLDER_APPLICATIONS, options.startFolder);
  }
  if (const std::optional<platform::FolderChoice> choice = runPanel_(options)) {
    _outInstallPath = choice->path;
    _outDisplayPath = choice->displayPath;
    // A refused folder stays in the out paths, so callers must look at succeeded() before using
    // them.
    if (!_outInstallPath.empty() && !delegate_.isInstallableFile(_outInstallPath, _outErrNumStr)) {
      _succeeded = false;
    }
  }
  OVMOpenPanelDelegate::finalize();
}
