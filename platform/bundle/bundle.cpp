/*
 * Opens an application folder and builds the paths of its parts. Open reads Contents/Info.plist
 * once and keeps the result beside the cleaned root path; the path methods combine those two, and
 * of them the resource lookup alone goes back to the disk.
 */
#include "platform/bundle/bundle.h"

#include <sys/stat.h>

#include "platform/bundle/plist_io.h"

namespace platform {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The size check keeps a lone "/" intact, while "/tmp/A.app//" becomes "/tmp/A.app".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<Bundle> Bundle::Open(const std::string& path) {
  if (path.empty() || !IsFolder(path)) return std::nullopt;
  const std::string root = WithoutTrailingSlashes(path);
  PlistValue info;
  std::string error;
  // A list that parses but holds, say, an array at its top has a null dict(), so it is replaced by
  // an empty dictionary as well.
  if (!ReadPropertyListFile(root + "/Contents/Info.plist", info, error) || info.dict() == nullptr) {
    info = PlistValue::Dict();
  }
  return Bundle(root, std::move(info));
}

std::string Bundle::executablePath() const {
  const std::string name = infoString("CFBundleExecutable");
  // The name comes from the plist, so it must be a single path component; otherwise the join could
  // lead out of Contents/MacOS.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
  return path_ + "/Contents/MacOS/" + name;
}

std::string Bundle::pathForResource(const std::string& name, const std::string& type) const {
  if (name.empty() || name.find('/') != std::string::npos || type.find('/') != std::string::npos) {
    return {};
  }
  const std::string file = path_ + "/Contents/Resources/" + (type.empty() ? name : name + "." + type);
  return IsFile(file) ? file : std::string();
}

}  // namespace platform
