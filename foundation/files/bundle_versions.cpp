// Reading an application bundle's executable path and short version.
#include <optional>

#include "foundation/files/file_utils.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/plist_io.h"

// Leaves `executablePath` as it was when the bundle cannot be opened.
bool FileUtils::GetBundleExecutablePath(const std::string& bundlePath,
                                        std::string& executablePath) {
  const std::optional<platform::Bundle> bundle = platform::Bundle::Open(bundlePath);
  if (!bundle) return false;
  executablePath = bundle->executablePath();
  return true;
}

// `bundlePath` is also an output: a path that is not empty comes back extended to the property
// list, even on failure.
bool FileUtils::GetBundleShortVersion(std::string& bundlePath, std::string& version) {
  if (!bundlePath.empty()) AppendPathComponent(bundlePath, "/Contents/Info.plist");
  if (!PathExists(bundlePath)) return false;
  platform::PlistValue info;
  std::string error;
  if (!platform::ReadPropertyListFile(bundlePath, info, error)) return false;
  const platform::PlistValue* shortVersion = info.find("CFBundleShortVersionString");
  // A value of another type, such as the integer 6, is refused here, before `version` is touched.
  if (shortVersion == nullptr || shortVersion->string() == nullptr) return false;
  version = *shortVersion->string();
  return true;
}
