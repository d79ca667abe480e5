/*
 * Runs the hdiutil command under the configured system root and returns its status; a note about
 * the settings is printed but stops nothing.
 */
#include <iostream>
#include <string>
#include <vector>

#include "platform/settings/platform_settings.h"
#include "tools/hdiutil/hdiutil_command.h"

int main(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and the range is empty.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const platform::PlatformSettings& settings = platform::GetPlatformSettings();
  const std::string note = platform::GetPlatformSettingsNote();
  if (!note.empty()) std::cerr << "zov-hdiutil: " << note << "\n";
  const int status =
      hdiutil::RunHdiutilCommand(arguments, settings.systemRoot, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
