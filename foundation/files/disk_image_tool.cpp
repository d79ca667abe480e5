/*
 * Looks up the disk-image tool in the platform settings and runs it with its output captured. The
 * return value tells whether the capture completed, not whether the tool succeeded, so callers
 * must check `exitStatus` as well.
 */
#include "foundation/files/disk_image_tool.h"

#include "foundation/threads/process_utils.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr size_t kMaxToolOutput = 16u << 20;

}  // namespace

std::string DiskImageToolPath() {
  const auto& tools = platform::GetPlatformSettings().toolPaths;
  const auto found = tools.find("hdiutil");
  return found == tools.end() ? std::string() : found->second;
}

bool RunDiskImageTool(const std::vector<std::string>& arguments, bool joinErrors,
                      std::string& output, int& exitStatus) {
  const std::string path = DiskImageToolPath();
  // With no tool configured nothing is started, and `output` and `exitStatus` keep the caller's
  // values.
  if (path.empty()) return false;
  const auto streams = joinErrors ? ProcessUtils::CapturedStreams::kOutputAndErrors
                                  : ProcessUtils::CapturedStreams::kOutput;
  return ProcessUtils::RunAndCaptureOutput(path, arguments, output, exitStatus, kMaxToolOutput,
                                           streams) == ProcessUtils::CaptureResult::kComplete;
}
