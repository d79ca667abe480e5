#ifndef INSTALLER_INSTALL_VERIFIED_LIBRARY_H_
#define INSTALLER_INSTALL_VERIFIED_LIBRARY_H_

#include <string>

#include "foundation/threads/native_library.h"
#include "platform/files/scoped_fd.h"

// A dynamic library loaded only after its code signature and signer were checked on the very
// bytes that are then loaded: the file is opened once, the signature check reads that open file
// and the loader maps it through /proc/self/fd, so a file swapped in after the check is never
// loaded. In a root process a file or folder that anyone but root may change is refused; a
// library made to refuse shared files refuses, in any process, one that its group or anyone may
// write.
// Thread safety: one thread at a time; symbols stay valid until unload or destruction.
class VerifiedLibrary {
 public:
  enum class LoadStatus {
    kLoaded,
    kCannotOpen,  // missing, or not openable
    kNotRegularFile,
    kWritableByOthers,  // the file or its folder may be changed by others
    kChainEmpty,        // no valid code signature
    kUntrustedSigner,   // signed, but not by an accepted organisation
    kLoadFailed,        // the loader refused it; lastError() says why
  };

  explicit VerifiedLibrary(bool refuseSharedFiles = false)
      : refuseSharedFiles_(refuseSharedFiles) {}
  VerifiedLibrary(const VerifiedLibrary&) = delete;
  VerifiedLibrary& operator=(const VerifiedLibrary&) = delete;

  // Checks and loads the library at `path`; `chain` receives the signer chain that was read.
  // A library loaded already is kept and kLoaded returned at once.
  LoadStatus loadVerified(const std::string& path, std::string& chain);
  bool isLoaded() const { return library_.IsLoaded(); }
  bool unload();
  const std::string& lastError() const { return library_.LastError(); }
  // Null when nothing is loaded or the library lacks the symbol.
  void* symbol(const char* name) const { return library_.GetSymbol(name); }

 private:
  const bool refuseSharedFiles_;
  NativeLibrary library_;
  ScopedFd file_;
};

#endif  // INSTALLER_INSTALL_VERIFIED_LIBRARY_H_
