#ifndef TOOLS_HDIUTIL_MOUNT_TREE_H_
#define TOOLS_HDIUTIL_MOUNT_TREE_H_

#include <string>

// The tree an attach extracts into its mount folder. Nothing here follows a symbolic link
// inside the tree.
namespace hdiutil {

// Takes the write bits off every folder and file below the folder and off the folder itself,
// so the attached image reads like a read-only volume. Links are left as they are.
bool RemoveWriteBits(const std::string& folder);

// Deletes the folder with everything in it, giving each folder back its owner's write bit on
// the way. A folder already gone counts as deleted.
bool DeleteTree(const std::string& folder);

// Deletes what is inside the folder and keeps the folder.
bool EmptyFolder(const std::string& folder);

// True when nothing exists at `path` or it is a folder (not a link) with no entries.
bool IsMissingOrEmptyFolder(const std::string& path);

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_MOUNT_TREE_H_
