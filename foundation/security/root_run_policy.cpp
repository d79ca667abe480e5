/*
 * Lets a root process run only what root alone controls, and any other process whatever it names.
 */
#include "foundation/security/root_run_policy.h"

#include <unistd.h>

#include <atomic>

#include "platform/files/root_control.h"

namespace {

std::atomic<const InstallerLogEntry*> refusalLog{nullptr};

}  // namespace

bool MayRunProgram(const std::string& path) {
  if (geteuid() != 0) return true;
  std::string reason;
  if (platform::IsControlledByRootOnly(path, reason)) return true;
  // Loaded once, so the null test and the call use the same entry even if another thread replaces
  // it.
  if (const InstallerLogEntry* entry = refusalLog.load()) {
    LogToInstaller(*entry, tarvo::kLogLevelError, "RootRunPolicy",
                   "Refusing to run %s as root: %s", path.c_str(), reason.c_str());
  }
  return false;
}

void SetRootRunRefusalLog(const InstallerLogEntry* entry) { refusalLog = entry; }
