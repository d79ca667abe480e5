/*
 * Creates a folder with those missing above it, and can hand the new folders to the owner of the
 * nearest one that already exists. The choice of owner happens here, while
 * folder_walk::CreateFolders does the creating and leaves existing folders unchanged.
 */
#include <sys/stat.h>

#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "foundation/logging/logger.h"

bool FileUtils::CreateDirectoryPath(const std::string& path, bool setPermissions,
                                    tarvo::Logger* logger) {
  return CreateDirectoryWithAttributes(path, logger, setPermissions);
}

bool FileUtils::CreateDirectoryWithAttributes(const std::string& path, tarvo::Logger* logger,
                                              bool setPermissions) {
  folder_walk::NewFolderAttributes attributes;
  attributes.mode = 0775;
  if (setPermissions) {
    // With only "/a" present, "/a/b/c" gives "b" and "c" the owner and group of "/a".
    const std::string ancestor = FindExistingAncestor(path);
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, "FileUtils",
                 " shouldSetPermission is true, parent folder found  =  %s ", ancestor.c_str());
    struct stat status {};
    // If the ancestor is a link or cannot be read, no owner is set, yet mode 0775 still applies.
    if (lstat(ancestor.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
      tarvo::LogTo(logger, tarvo::kLogLevelInfo, "FileUtils",
                   "shouldSetPermission is true,owner =%d,group =%d",
                   static_cast<int>(status.st_uid), static_cast<int>(status.st_gid));
      attributes.setOwner = true;
      attributes.uid = status.st_uid;
      attributes.gid = status.st_gid;
    }
  }
  // A null pointer leaves the modes to the umask.
  if (!folder_walk::CreateFolders(path, setPermissions ? &attributes : nullptr).IsValid()) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, "FileUtils",
                 "Failed to create directory at path ex %s ", path.c_str());
    return false;
  }
  return true;
}
