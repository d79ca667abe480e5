#ifndef INSTALLER_INSTALL_DORN_LIBRARY_H_
#define INSTALLER_INSTALL_DORN_LIBRARY_H_

#include <string>

#include "installer/install/dorn_interface.h"
#include "installer/install/verified_library.h"

// The package-installation library, loaded only after its code signature and signer were
// checked on the very bytes that are then loaded (VerifiedLibrary). The functions are resolved
// by their names in dorn_interface.h.
// Thread safety: one thread at a time; the resolved functions stay valid until unload or
// destruction.
class DornLibrary {
 public:
  using LoadStatus = VerifiedLibrary::LoadStatus;

  DornLibrary() = default;
  DornLibrary(const DornLibrary&) = delete;
  DornLibrary& operator=(const DornLibrary&) = delete;

  // Checks and loads the library at `path`; `chain` receives the signer chain that was read.
  // A library loaded already is kept and kLoaded returned at once.
  LoadStatus loadVerified(const std::string& path, std::string& chain) {
    return library_.loadVerified(path, chain);
  }
  bool isLoaded() const { return library_.isLoaded(); }
  bool unload() { return library_.unload(); }
  const std::string& lastError() const { return library_.lastError(); }

  // Null when nothing is loaded or the library lacks the function.
  DornCreateLibraryRefFn createLibraryRef() const {
    return function<DornCreateLibraryRefFn>(DORN_CREATE_LIBRARY_REF);
  }
  DornGetInstalledPackagesInfoFn getInstalledPackagesInfo() const {
    return function<DornGetInstalledPackagesInfoFn>(DORN_GET_INSTALLED_PACKAGES_INFO);
  }
  DornFreeLibraryRefFn freeLibraryRef() const {
    return function<DornFreeLibraryRefFn>(DORN_FREE_LIBRARY_REF);
  }
  DornStartWorkflowFn startWorkflow() const {
    return function<DornStartWorkflowFn>(DORN_START_WORKFLOW);
  }
  DornStartWorkflowWithDataFn startWorkflowWithData() const {
    return function<DornStartWorkflowWithDataFn>(DORN_START_WORKFLOW_WITH_DATA);
  }
  DornGetInstallStatusFn getInstallStatus() const {
    return function<DornGetInstallStatusFn>(DORN_GET_INSTALL_STATUS);
  }
  DornFreeStringFn freeString() const { return function<DornFreeStringFn>(DORN_FREE_STRING); }

 private:
  template <typename Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(library_.symbol(name));
  }

  VerifiedLibrary library_;
};

#endif  // INSTALLER_INSTALL_DORN_LIBRARY_H_
