#ifndef INSTALLER_INSTALL_CLEANUP_RELAUNCH_H_
#define INSTALLER_INSTALL_CLEANUP_RELAUNCH_H_

#include <functional>
#include <string>
#include <vector>

class ApplicationContext;

// Hands the clean-up of the installer's disk image to a copy of the installer: the bundle is
// copied into a new GUID-named folder (0700) in the temporary folder and that copy is started
// with the clean-up options; it waits for this process to end, detaches the volume and removes
// itself.
// Thread safety: one thread at a time.
class CleanupRelaunch {
 public:
  // Starts `executable` with `arguments` without waiting; true when it was started.
  using Launcher =
      std::function<bool(const std::string& executable, const std::vector<std::string>& arguments)>;

  // An empty launcher starts the process for real.
  explicit CleanupRelaunch(ApplicationContext& context, Launcher launcher = {});

  void relaunchFromTempCopy();
  bool buildCleanupArguments(std::vector<std::string>& arguments);
  // The copy's executable, or empty.
  std::string copyInstallerToTempFolder();

 private:
  ApplicationContext& context_;
  Launcher launcher_;
};

#endif  // INSTALLER_INSTALL_CLEANUP_RELAUNCH_H_
