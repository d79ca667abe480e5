// zov-root-helper: the privileged helper tool the installer relaunches itself through.
//
//   zov-root-helper [--socket=PATH] [--settings=FILE] [--allow-uid=UID]
//
// --settings names a platform settings file (it must belong to root); the socket path and the
// installed suite come from it. --allow-uid is the test mode: that user is let in without
// polkit. Runs until SIGTERM or SIGINT.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/files/file_utils.h"
#include "platform/settings/platform_settings.h"
#include "standins/root_helper/helper_daemon.h"

namespace {

std::optional<uid_t> ParseUid(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(text);
  if (value >= 0xffffffffULL) return std::nullopt;
  return static_cast<uid_t>(value);
}

int Usage() {
  std::fprintf(stderr, "usage: zov-root-helper [--socket=PATH] [--settings=FILE] [--allow-uid=UID]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::fprintf(stderr, "zov-root-helper: must run as root\n");
    return 1;
  }
  std::string socketPath;
  root_helper::HelperOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--socket=")) {
      socketPath = argument.substr(9);
    } else if (argument.starts_with("--settings=")) {
      platform::PlatformSettingsLoad load =
          platform::LoadPlatformSettingsFile(argument.substr(11), true);
      if (!load.note.empty()) std::fprintf(stderr, "zov-root-helper: %s\n", load.note.c_str());
      // A program outside a bundle has no settings of its own: the override is how it takes them.
      platform::SetPlatformSettingsForTesting(std::move(load.settings));
    } else if (argument.starts_with("--allow-uid=")) {
      options.allowedUid = ParseUid(argument.substr(12));
      if (!options.allowedUid) return Usage();
    } else {
      return Usage();
    }
  }
  options.socketPath =
      socketPath.empty() ? platform::GetPlatformSettings().helperSocketPath : socketPath;
  std::string utilities;
  if (FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, utilities)) {
    options.suiteInstaller = utilities + "/Utils/Orvane Installer.app/Contents/MacOS/Install";
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (stopFd < 0) return 1;

  root_helper::HelperDaemon daemon(options);
  std::string error;
  if (!daemon.Listen(error)) {
    std::fprintf(stderr, "zov-root-helper: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "zov-root-helper: listening on %s\n", options.socketPath.c_str());
  daemon.Run(stopFd);
  close(stopFd);
  return 0;
}
