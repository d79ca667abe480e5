/*
 * Opens the program once and does every check, and the start itself, through that one descriptor,
 * so replacing the file at the path in between does not change what runs. The first failed check
 * sets refusal and ends the attempt.
 */
#include "installer/ipc/install_helper_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/security/code_signature_check.h"
#include "foundation/security/root_run_policy.h"
#include "foundation/threads/process_utils.h"
#include "platform/files/scoped_fd.h"

bool LaunchVerifiedProgram(const std::string& path, const std::vector<std::string>& arguments,
                           std::string& refusal) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  ScopedFd program(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!program.IsValid() || fstat(program.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    refusal = "not a regular file";
    return false;
  }
  if (!MayRunProgram("/proc/self/fd/" + std::to_string(program.Get()))) {
    refusal = "the file or a folder above it may be changed by others than root";
    return false;
  }
  // Another process reaches our descriptor through our own /proc entry.
  const std::string descriptorPath =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(program.Get());
  std::string chain;
  // True means no valid signature was found; otherwise chain holds the signer names that the next
  // check judges.
  if (IsCANameChainEmpty(descriptorPath, chain)) {
    refusal = "not validly signed";
    return false;
  }
  if (!IsTrustedOrganizationChain(chain)) {
    refusal = "not signed by an accepted signer";
    return false;
  }
  int errorCode = 0;
  int exitStatus = 0;
  // program stays open until this function returns, so descriptorPath remains valid during the
  // call.
  if (!ProcessUtils::LaunchProcess(descriptorPath, arguments, errorCode, false, exitStatus, false,
                                   nullptr)) {
    refusal = "cannot be started";
    return false;
  }
  return true;
}
