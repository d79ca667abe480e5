// Attaching and detaching disk images through the platform's disk-image tool.
#include <unistd.h>

#include "foundation/archive/disk_image_format.h"
#include "foundation/files/disk_image_tool.h"
#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "foundation/threads/process_utils.h"
#include "platform/bundle/plist_io.h"

namespace {

constexpr const char* kComponent = "FileUtils";

// Runs the tool with `arguments`, sharing our standard streams; its exit status, or -1 when it
// could not be started.
int RunTool(const std::vector<std::string>& arguments) {
  int errorCode = 0;
  int status = -1;
  if (!ProcessUtils::LaunchProcess(DiskImageToolPath(), arguments, errorCode, true, status, false,
                                   nullptr)) {
    return -1;
  }
  return status;
}

// Our attach extracts the image into a tree its owner can still change, so a root process only
// takes over a mount that root made.
bool MayUseMountOf(const platform::PlistValue& image) {
  if (geteuid() != 0) return true;
  const platform::PlistValue* owner = image.find("owner-uid");
  return owner != nullptr && owner->integer() == 0;
}

// The mount point of `imagePath` in the tool's "info -plist" output; false when the output has
// not the expected shape.
bool FindExistingMount(const std::string& output, const std::string& imagePath,
                       std::string& mountPoint) {
  platform::PlistValue root;
  std::string error;
  if (!platform::ReadPropertyList(output, root, error)) return false;
  const platform::PlistValue* images = root.find("images");
  if (images == nullptr || images->array() == nullptr) return false;
  const std::string wanted = StandardizedImagePath(imagePath);
  for (const platform::PlistValue& image : *images->array()) {
    const platform::PlistValue* path = image.find("image-path");
    if (path == nullptr || path->string() == nullptr ||
        StandardizedImagePath(*path->string()) != wanted || !MayUseMountOf(image)) {
      continue;
    }
    const platform::PlistValue* entities = image.find("system-entities");
    if (entities == nullptr || entities->array() == nullptr) return false;
    for (const platform::PlistValue& entity : *entities->array()) {
      const platform::PlistValue* mount = entity.find("mount-point");
      if (mount != nullptr && mount->string() != nullptr) {
        mountPoint = *mount->string();
        break;
      }
    }
    break;
  }
  return true;
}

}  // namespace

bool FileUtils::AttachDiskImage(const std::string& imagePath, const std::string& folder,
                                std::string& mountPoint, bool& attachedHere,
                                tarvo::Logger* logger) {
  if (RunTool({"attach", imagePath, "-noverify", "-noautoopen", "-nobrowse", "-noautofsck",
               "-readonly", "-quiet", "-mountpoint", folder}) == 0) {
    mountPoint = folder;
    attachedHere = true;
    return true;
  }
  if (logger) {
    logger->Log(tarvo::kLogLevelError, "", kComponent,
                "NOTE Failed to mount the package dmg. checking if already mounted...");
  }
  mountPoint.clear();
  std::string output;
  int status = -1;
  if (!RunDiskImageTool({"info", "-plist"}, false, output, status) || status != 0) {
    if (logger) {
      logger->Log(tarvo::kLogLevelError, "", kComponent,
                  "Error Failed to find the already mounted location ....");
    }
    return false;
  }
  if (!FindExistingMount(output, imagePath, mountPoint)) return false;
  if (!mountPoint.empty()) attachedHere = false;
  return !mountPoint.empty();
}

bool FileUtils::DetachDiskImage(const std::string& mountPoint, tarvo::Logger* logger) {
  if (RunTool({"detach", mountPoint, "-quiet"}) == 0) return true;
  if (logger) logger->Log(tarvo::kLogLevelError, "", kComponent, "Error Failed to unmount");
  return false;
}
