// Finding the attached image whose volume holds the running installer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/files/disk_image_tool.h"
#include "foundation/files/file_utils.h"
#include "foundation/logging/log_level.h"
#include "installer/config/embedded_payload.h"
#include "installer/log/installer_log.h"
#include "platform/bundle/plist_io.h"
#include "platform/files/scoped_fd.h"

namespace {

// The bundle itself is depth 0, so entries down to 64 levels below it are compared; anything
// deeper makes the two trees count as different.
constexpr int kMaxCompareDepth = 64;

// Trailing slashes are dropped first, so "/a/Installer.app/" gives "Installer.app". The size test
// keeps a lone "/" from becoming empty.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string name;
  FileUtils::GetFileName(path, name);
  return name;
}

// Compares in blocks of 64 KiB. O_NOFOLLOW refuses a link that took the file's place after the
// caller's lstat, and O_NONBLOCK keeps the open from waiting on a FIFO.
bool SameFileBytes(const std::string& a, const std::string& b) {
  const ScopedFd first(open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  const ScopedFd second(open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!first.IsValid() || !second.IsValid()) return false;
  std::vector<char> left(1 << 16);
  std::vector<char> right(1 << 16);
  for (;;) {
    const ssize_t count = read(first.Get(), left.data(), left.size());
    if (count < 0) return false;
    ssize_t got = 0;
    // A read may return less than was asked for, so the second file is read until it has as many
    // bytes as the first gave. If it ends or fails before that, the files differ.
    while (got < count) {
      const ssize_t step = read(second.Get(), right.data() + got, static_cast<size_t>(count - got));
      if (step <= 0) return false;
      got += step;
    }
    if (!std::equal(left.begin(), left.begin() + count, right.begin())) return false;
    // The first file has ended, and the second must end here too: against a file of 10 bytes, one
    // of 11 still yields its last byte and is unequal.
    if (count == 0) {
      char extra = 0;
      return read(second.Get(), &extra, 1) == 0;
    }
  }
}

// Sorted because a directory is listed in no fixed order, and the caller compares the two lists
// element by element.
std::vector<std::string> SortedNames(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Tells a folder that could not be opened from an empty one, as both give an empty list.
  ok = !error;
  std::sort(names.begin(), names.end());
  return names;
}

// Whether two trees hold the same names, file bytes and link targets, as the platform's file
// manager compares them. Links are compared, never followed.
bool SameContents(const std::string& a, const std::string& b, int depth) {
  // lstat describes a link itself, so a link and a file are different types even when the link
  // leads to an equal file. Mode bits, owner and times play no part in the comparison.
  struct stat left {};
  struct stat right {};
  if (depth > kMaxCompareDepth || lstat(a.c_str(), &left) != 0 || lstat(b.c_str(), &right) != 0 ||
      (left.st_mode & S_IFMT) != (right.st_mode & S_IFMT)) {
    return false;
  }
  if (S_ISLNK(left.st_mode)) {
    std::error_code errorA;
    std::error_code errorB;
    const auto targetA = std::filesystem::read_symlink(a, errorA);
    const auto targetB = std::filesystem::read_symlink(b, errorB);
    return !errorA && !errorB && targetA == targetB;
  }
  // Files of unequal size are told apart without being read.
  if (S_ISREG(left.st_mode)) return left.st_size == right.st_size && SameFileBytes(a, b);
  // Devices, sockets and FIFOs match by type alone; they are not opened.
  if (!S_ISDIR(left.st_mode)) return true;
  bool okA = false;
  bool okB = false;
  const std::vector<std::string> namesA = SortedNames(a, okA);
  const std::vector<std::string> namesB = SortedNames(b, okB);
  // Once the names are equal, walking one list covers both trees, and an extra entry on either
  // side has already ended the comparison.
  if (!okA || !okB || namesA != namesB) return false;
  for (const std::string& name : namesA) {
    if (!SameContents(a + "/" + name, b + "/" + name, depth + 1)) return false;
  }
  return true;
}

}  // namespace

bool EmbeddedPayload::getSelfDmgPath(const std::string& sourcePath, std::string& imagePath,
                                     std::string& mountPoint) {
  // Settles which bundle path to look for, then leaves the search to findImageOfApplication. On
  // failure imagePath is cleared, but mountPoint may keep an earlier value, so callers must go by
  // the result.
  std::string appPath = sources_.bundlePath;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kLogCategory,
                 "getSelfDmgPath sourcePathValue: %s appPath: %s ", sourcePath.c_str(),
                 appPath.c_str());
  if (!sourcePath.empty()) {
    // The option names only the folder, so the bundle's name comes from the running bundle:
    // "/Volumes/Setup" with "/tmp/x/Installer.app" gives "/Volumes/Setup/Installer.app".
    const std::string bundleName = LastComponent(sources_.bundlePath);
    appPath = sourcePath;
    FileUtils::AppendPathComponent(appPath, bundleName);
  }
  // Systems from 10.12 on may run an application from a randomised copy, so only the content
  // of the bundle tells which volume it came from.
  const bool compareContents = CompareOSVersion(sources_.osVersion, OSVersion{10, 12, 0}) >= 0;
  // Without content comparison, a path outside the volumes folder cannot match, so the tool is not
  // even run.
  if ((!appPath.starts_with(sources_.volumesFolder) && !compareContents) ||
      !findImageOfApplication(appPath, compareContents, imagePath, mountPoint)) {
    imagePath.clear();
    return false;
  }
  return true;
}

bool EmbeddedPayload::findImageOfApplication(const std::string& appPath, bool compareContents,
                                             std::string& imagePath, std::string& mountPoint) {
  std::string output;
  int status = 0;
  platform::PlistValue info;
  std::string error;
  if (!RunDiskImageTool({"info", "-plist"}, true, output, status) ||
      !platform::ReadPropertyList(output, info, error)) {
    return false;
  }
  const platform::PlistValue* images = info.find("images");
  if (images == nullptr || images->array() == nullptr) return false;
  // The slash keeps a sibling such as "/VolumesOld" from passing as a folder below "/Volumes".
  const std::string volumes = sources_.volumesFolder + "/";
  const std::string bundleName = LastComponent(appPath);
  for (const platform::PlistValue& image : *images->array()) {
    const platform::PlistValue* entities = image.find("system-entities");
    if (entities == nullptr || entities->array() == nullptr) continue;
    // An entity stands for the volume when its mount point or its device entry names it.
    for (const platform::PlistValue& entity : *entities->array()) {
      for (const char* key : {"mount-point", "dev-entry"}) {
        std::string volume = entity.stringFor(key);
        while (volume.size() > 1 && volume.back() == '/') volume.pop_back();
        // Skips entries that name no volume, such as a device entry of "/dev/disk2s1".
        if (!volume.starts_with(volumes)) continue;
        // The added slash matters in the path match: an application on "/Volumes/Setup 2" must not
        // be taken as lying on "/Volumes/Setup".
        const bool holdsApp = compareContents
                                  ? SameContents(appPath, volume + "/" + bundleName, 0)
                                  : appPath.starts_with(volume + "/");
        if (!holdsApp) continue;
        // The first volume that holds the application decides. If its image is not marked
        // removable, the search ends without a result instead of trying further images.
        const platform::PlistValue* removable = image.find("removable");
        if (removable == nullptr || removable->boolean() != true) return false;
        mountPoint = volume;
        imagePath = image.stringFor("image-path");
        return !imagePath.empty();
      }
    }
  }
  return false;
}
