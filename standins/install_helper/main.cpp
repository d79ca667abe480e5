// The install helper stand-in ("Zelvo Installer" in the ElevationManager folder).
//
//   "Zelvo Installer" --pipename=NAME [--wait-ms=N]
//
// The token texts come from "platform-settings.conf" beside the program (which must belong to
// root when the helper runs as root). Exits 0 when the last peer has gone, 1 otherwise.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"
#include "platform/settings/running_bundle.h"
#include "standins/install_helper/install_helper_session.h"

int main(int argc, char** argv) {
  install_helper::SessionOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--pipename=")) {
      options.pipeName = argument.substr(11);
    } else if (argument.starts_with("--wait-ms=") && argument.size() > 10 && argument.size() < 20 &&
               argument.find_first_not_of("0123456789", 10) == std::string::npos) {
      options.waitMs = static_cast<uint32_t>(std::stoul(argument.substr(10)));
    } else {
      std::fprintf(stderr, "usage: \"Zelvo Installer\" --pipename=NAME [--wait-ms=N]\n");
      return 2;
    }
  }
  if (options.pipeName.empty()) return 2;

  const std::string self = platform::RunningExecutablePath();
  const platform::PlatformSettingsLoad load = platform::LoadPlatformSettingsFile(
      self.substr(0, self.rfind('/') + 1) + "platform-settings.conf", geteuid() == 0);
  if (!load.note.empty()) std::fprintf(stderr, "install helper: %s\n", load.note.c_str());
  options.tokenPrefix = load.settings.installHelperTokenPrefix;
  options.tokenSuffix = load.settings.installHelperTokenSuffix;
  // The next party is the user's UI process, whose pipes belong to that user.
  if (const auto user = platform::GetConsoleUser(); user && user->uid != geteuid()) {
    options.peerUid = user->uid;
  }
  const install_helper::SessionEnd end = install_helper::InstallHelperSession(options).Run();
  return end == install_helper::SessionEnd::kPeerGone ? 0 : 1;
}
