#ifndef TESTS_SUPPORT_DISK_IMAGE_FIXTURE_H_
#define TESTS_SUPPORT_DISK_IMAGE_FIXTURE_H_

// Runs the built zov-hdiutil against a private system root. The tool is a separate process
// that takes its system root only from the platform settings of the bundle it runs from, so the
// fixture places it (hard-linked, else copied) in a bundle whose settings name the root, and
// points this process's settings at both. Test code only; the including test target defines
// ZOV_HDIUTIL_TOOL.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/files/disk_image_tool.h"
#include "platform/settings/platform_settings.h"

namespace testing_support {

class DiskImageToolFixture {
 public:
  explicit DiskImageToolFixture(const std::string& folder)
      : root_(folder + "/root"), tool_(folder + "/Tools.app/Contents/MacOS/zov-hdiutil") {
    const std::filesystem::path contents = folder + "/Tools.app/Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::filesystem::create_directories(contents / "Resources");
    std::filesystem::create_directories(root_);
    std::error_code error;
    std::filesystem::create_hard_link(ZOV_HDIUTIL_TOOL, tool_, error);
    if (error) std::filesystem::copy_file(ZOV_HDIUTIL_TOOL, tool_);
    std::ofstream(contents / "Resources/platform-settings.conf")
        << "systemRoot = " << root_ << "\n";
    platform::PlatformSettings settings;
    settings.systemRoot = root_;
    settings.toolPaths["hdiutil"] = tool_;
    platform::SetPlatformSettingsForTesting(settings);
  }
  ~DiskImageToolFixture() { platform::ResetPlatformSettingsForTesting(); }
  DiskImageToolFixture(const DiskImageToolFixture&) = delete;
  DiskImageToolFixture& operator=(const DiskImageToolFixture&) = delete;

  const std::string& systemRoot() const { return root_; }
  const std::string& tool() const { return tool_; }
  std::string volumes() const { return root_ + "/Volumes"; }

  // Runs the tool with `arguments`; its exit status, or -1 when it could not run.
  int Run(const std::vector<std::string>& arguments, std::string* output = nullptr) const {
    std::string text;
    int status = -1;
    if (!RunDiskImageTool(arguments, true, text, status)) return -1;
    if (output != nullptr) *output = text;
    return status;
  }

  // An image of what is inside `folder`, with `productDetailsFile` under "ProductDetails"
  // when one is given.
  bool CreateImage(const std::string& folder, const std::string& image,
                   const std::string& productDetailsFile = "") const {
    std::vector<std::string> arguments = {"create", "-srcfolder", folder, "-ov", image};
    if (!productDetailsFile.empty()) {
      arguments.insert(arguments.begin() + 1, {"-product-details", productDetailsFile});
    }
    return Run(arguments) == 0;
  }

 private:
  std::string root_;
  std::string tool_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_DISK_IMAGE_FIXTURE_H_
