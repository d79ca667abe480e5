#ifndef FOUNDATION_FILES_COPY_TREE_H_
#define FOUNDATION_FILES_COPY_TREE_H_

#include <string>

// In-process copies of files, links and folder trees between open folders. Nothing on either
// side is followed: links are copied as links, and every new entry is created exclusively
// (O_EXCL, O_NOFOLLOW) or renamed into place. Failures return false with errno set.
namespace tree_copy {

struct CopyOptions {
  // Existing folders at the destination are merged into, existing files and links replaced;
  // otherwise an existing destination entry makes the copy fail.
  bool merge = false;
  // Copies keep the source's owner and group (needs root). Set-id bits are kept only on a copy
  // that kept the owner (or group) they refer to.
  bool keepOwner = false;
  // Leaves out the download-quarantine attribute.
  bool skipQuarantine = false;
};

// Copies the entry `sourceName` of one folder to `destinationName` of another, with its mode,
// extended attributes and times, and everything below it for a folder. Files other than
// regular files, links and folders are refused (ENOTSUP).
bool CopyEntry(int sourceFolderFd, const std::string& sourceName, int destinationFolderFd,
               const std::string& destinationName, const CopyOptions& options);

// Copies every entry of one folder into another (both opened for reading), then the source
// folder's mode, extended attributes and times onto the destination folder.
bool CopyFolderContent(int sourceFolderFd, int destinationFolderFd, const CopyOptions& options);

}  // namespace tree_copy

#endif  // FOUNDATION_FILES_COPY_TREE_H_
