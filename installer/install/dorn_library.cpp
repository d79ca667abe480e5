#include "installer/install/dorn_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/security/code_signature_check.h"
#include "foundation/security/root_run_policy.h"
#include "platform/files/scoped_fd.h"

DornLibrary::LoadStatus DornLibrary::loadVerified(const std::string& path, std::string& chain) {
  chain.clear();
  if (library_.IsLoaded()) return LoadStatus::kLoaded;
  // Non-blocking, so a FIFO put in the library's place cannot hold the open; a link in its
  // place is refused.
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.IsValid()) return LoadStatus::kCannotOpen;
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return LoadStatus::kNotRegularFile;
  }
  // The file that was opened, wherever the folders above it lead.
  if (!MayRunProgram("/proc/self/fd/" + std::to_string(fd.Get()))) {
    return LoadStatus::kWritableByOthers;
  }
  // The checking tool is another process: it reaches our descriptor through our own /proc entry.
  const std::string checked =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd.Get());
  if (IsCANameChainEmpty(checked, chain)) return LoadStatus::kChainEmpty;
  if (!IsTrustedOrganizationChain(chain)) return LoadStatus::kUntrustedSigner;
  // The loader knows libraries by name: one still resident under this name would be handed
  // back instead of the bytes just checked.
  const std::string loadPath = "/proc/self/fd/" + std::to_string(fd.Get());
  if (void* resident = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(resident);
    return LoadStatus::kLoadFailed;
  }
  if (!library_.Load(loadPath)) return LoadStatus::kLoadFailed;
  // Kept open while loaded, so no other library can take this name meanwhile.
  file_ = std::move(fd);
  return LoadStatus::kLoaded;
}

bool DornLibrary::unload() {
  if (!library_.Unload()) return false;
  file_.Reset();
  return true;
}
