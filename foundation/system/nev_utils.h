#ifndef FOUNDATION_SYSTEM_NEV_UTILS_H_
#define FOUNDATION_SYSTEM_NEV_UTILS_H_

#include <string>
#include <utility>

#include "foundation/system/nev_utils_log.h"

// The two folders the temp-folder checks look at: the shared temporary folder as programs
// name it, and the real folder behind it (the original platform's "/private/tmp", behind its
// "/tmp" link). An empty path stands for a failed lookup.
struct TmpFolderLocations {
  std::string tmp;
  std::string privateTmp;
};

// The shared temporary folder (FOLDER_TMP) and the folder it resolves to. On this system /tmp
// is itself the sticky folder, so both name the same item.
TmpFolderLocations SystemTmpFolderLocations();

// Whether the shared temporary folder can be used, and the permission bits that explain why
// not. Permission texts are the item's own mode bits (a link is not followed) in decimal:
// 01777 gives "1023". Lines go to the installer log entry with the category "NEVUtils".
// Thread safety: no state; any thread.
class TmpFolderChecks {
 public:
  TmpFolderChecks(TmpFolderLocations locations, InstallerLogEntry log)
      : locations_(std::move(locations)), log_(log) {}

  bool getPrivateTmpDirectoryPermission(std::string& text) const;
  bool getTmpDirectoryPermission(std::string& text) const;
  // True when a new folder can be made in the temporary folder (it is left there), or when
  // both permission texts have their healthy values.
  bool isTmpAccessible() const;

 private:
  TmpFolderLocations locations_;
  InstallerLogEntry log_;
};

// The checks on this system's temporary folders.
class NEVUtils {
 public:
  static bool getPrivateTmpDirectoryPermission(std::string& text,
                                               const InstallerLogEntry& log = {});
  static bool getTmpDirectoryPermission(std::string& text, const InstallerLogEntry& log = {});
  static bool isTmpAccessible(const InstallerLogEntry& log = {});
};

#endif  // FOUNDATION_SYSTEM_NEV_UTILS_H_
