#ifndef PLATFORM_BUNDLE_BUNDLE_H_
#define PLATFORM_BUNDLE_BUNDLE_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/bundle/plist_value.h"

namespace platform {

// An application bundle: a folder Name.app holding Contents/Info.plist, Contents/MacOS with the
// executable and Contents/Resources. Read once when opened.
class Bundle {
 public:
  // Any existing folder opens; its information dictionary is empty when Contents/Info.plist is
  // missing or not a dictionary property list.
  static std::optional<Bundle> Open(const std::string& path);

  const std::string& path() const { return path_; }
  const PlistValue& infoDictionary() const { return info_; }
  // The text of an Info.plist key such as "CFBundleShortVersionString"; empty when absent.
  std::string infoString(std::string_view key) const { return info_.stringFor(key); }
  // Contents/MacOS/ followed by "CFBundleExecutable"; empty when that key is missing.
  std::string executablePath() const;
  // Contents/Resources/name.type when that file exists, else empty.
  std::string pathForResource(const std::string& name, const std::string& type) const;

 private:
  Bundle(std::string path, PlistValue info) : path_(std::move(path)), info_(std::move(info)) {}

  std::string path_;
  PlistValue info_;
};

}  // namespace platform

#endif  // PLATFORM_BUNDLE_BUNDLE_H_
