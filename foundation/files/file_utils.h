#ifndef FOUNDATION_FILES_FILE_UTILS_H_
#define FOUNDATION_FILES_FILE_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files/folder_id.h"

namespace tarvo {
class Logger;
}
struct VersionInfo;

// Domains and kinds of the standard-folder lookup. The local domain lies under the platform
// settings' system root, the user domain under the home folder of the user in effect.
enum SystemFolderDomain : int { kUserDomain = 1, kLocalDomain = 2 };
enum SystemFolderKind : int {
  kApplicationsFolder = 1,
  kLibraryFolder = 5,
  kUsersFolder = 7,
  kDocumentsFolder = 9,
  kDesktopFolder = 12,
  kApplicationSupportFolder = 14,
  kDownloadsFolder = 15,
};

enum SymbolicLinkStatus : int {
  kNoSymbolicLink = 0,
  kPathIsSymbolicLink = 1,
  kParentIsSymbolicLink = 2,
};

// The file helpers: known folders, path texts, queries and the operations that change files.
// Paths are UTF-8 byte strings; operations that log write through the given logger with the
// sub-tag "FileUtils" and write nothing without one.
//
// Every change (write, delete, rename, copy, folder creation) opens the folders on its way one
// by one and follows a symbolic link only when the folder holding it can be changed by nobody
// but root and the identity doing the change; the last component is never followed. So a
// link planted in a user's folder never redirects what a root process writes or deletes.
// Thread safety: no state of their own; any thread. The console user's folders are read under
// SwitchToLoginUserGuard.
class FileUtils {
 public:
  // Known folders.
  static bool GetFolderPath(FolderId id, std::string& path);
  static bool GetOrCreateFolderPath(FolderId id, std::string& path, bool setPermissions);
  // Makes `path` and every missing folder above it as the console user, mode 0755, given to
  // that user when the system reports one.
  static bool CreateConsoleUserFolders(const std::string& path);
  static bool CreateDirectoryPath(const std::string& path, bool setPermissions,
                                  tarvo::Logger* logger = nullptr);
  static bool CreateDirectoryWithAttributes(const std::string& path, tarvo::Logger* logger,
                                            bool setPermissions);
  static std::string FindExistingAncestor(const std::string& path);
  static void GetOwnBundlePath(std::string& path);
  static bool GetSystemFolderPath(int domain, int kind, std::string& path);
  static bool GetUserLibraryPath(std::string& path);

  // Path texts.
  static bool AppendPathComponent(std::string& path, const std::string& component);
  static bool GetParentFolderPath(std::string& path);
  static bool GetFileName(const std::string& path, std::string& name);

  // Queries.
  static bool PathExists(const std::string& path);
  static bool PathExistsWithFolderFlag(const std::string& path, bool& isFolder);
  static bool IsVolumeCaseSensitive(const std::string& path, bool& caseSensitive);
  static bool GetFileSize(const std::string& path, uint64_t& size);
  static bool GetPosixPermissionsString(const std::string& path, std::string& text);

  // Guards.
  static bool IsSpecialPath(const std::string& path, tarvo::Logger* logger = nullptr);
  static bool IsVolumeRoot(const std::string& path);
  static bool GetMountPoint(const std::string& path, std::string& mountPoint);

  // Operations.
  static bool DeleteFile(const std::string& path);
  static bool DeleteDirectoryAtPath(const std::string& path, bool recursive, tarvo::Logger* logger,
                                    bool logSuccess, bool checkSpecial);
  static bool RenameDirectory(const std::string& oldPath, const std::string& newPath,
                              tarvo::Logger* logger = nullptr);
  static bool CopyFile(const std::string& source, const std::string& destination, bool overwrite,
                       tarvo::Logger* logger = nullptr);
  // Copies the folder's content into the destination (created when missing), merging into
  // folders already there and replacing files, keeping modes, links, extended attributes and
  // times; a root process also keeps owners.
  static bool CopyFolderWithDitto(const std::string& source, const std::string& destination);
  static bool CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                          tarvo::Logger* logger = nullptr,
                                          bool allowLinks = false);
  static bool ReadFileContent(const std::string& path, std::string& text);
  static bool GetFilesWithExtension(const std::string& folder, const std::string& extension,
                                    std::vector<std::string>& paths, bool recursive);

  // Disk images (through the "hdiutil" tool of the platform settings), bundle versions and
  // library versions.
  static bool AttachDiskImage(const std::string& imagePath, const std::string& folder,
                              std::string& mountPoint, bool& attachedHere,
                              tarvo::Logger* logger = nullptr);
  static bool DetachDiskImage(const std::string& mountPoint, tarvo::Logger* logger = nullptr);
  static bool GetBundleExecutablePath(const std::string& bundlePath, std::string& executablePath);
  // Appends "/Contents/Info.plist" to a non-empty `bundlePath` in place.
  static bool GetBundleShortVersion(std::string& bundlePath, std::string& version);
  // Thin 32-bit Mach-O files, universal files whose first image is 64-bit, and 64-bit ELF files
  // that carry their Info.plist (platform/elf/embedded_info_plist.h).
  static bool GetDynamicLibraryVersion(const std::string& path, VersionInfo& version,
                                       tarvo::Logger* logger = nullptr);
  static bool GetUniversalDynamicLibraryVersion(const std::string& path, VersionInfo& version,
                                                tarvo::Logger* logger = nullptr);
};

// The path with everything from its last "." replaced by `extension` (which brings its own ".").
std::string ReplaceFileExtension(const std::string& path, const std::string& extension);

bool DeleteDirectory(const std::string& path, bool recursive, tarvo::Logger* logger,
                     bool logSuccess, bool checkSpecial);

// Whether the path itself (1) or, with walkUp, a folder above it (2) is a symbolic link. A
// folder link that only root can change does not count: the link walk follows it for anybody.
// "/var" and what lies above it are not tested.
int CheckSymbolicLink(const std::string& path, bool walkUp);

#endif  // FOUNDATION_FILES_FILE_UTILS_H_
