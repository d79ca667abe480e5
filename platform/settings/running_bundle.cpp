/*
 * Finds the bundle folder of the running program by reading the /proc/self/exe link and checking
 * the last folders of that path.
 */
#include "platform/settings/running_bundle.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string RunningExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string RunningBundlePath() {
  return BundlePathOfExecutable(RunningExecutablePath());
}

// Works on the text alone, without touching the disk: "/a/B.app/Contents/MacOS/B" loses "B",
// "MacOS" and "Contents" in turn, leaving "/a/B.app".
std::string BundlePathOfExecutable(const std::string& executablePath) {
  const std::filesystem::path macOs = std::filesystem::path(executablePath).parent_path();
  const std::filesystem::path contents = macOs.parent_path();
  if (macOs.filename() != "MacOS" || contents.filename() != "Contents") return "";
  const std::filesystem::path bundle = contents.parent_path();
  return bundle.empty() ? std::string() : bundle.string();
}

}  // namespace platform
