/*
 * Takes write bits off a folder tree, deletes it, or tests whether a folder is free. The tree
 * operations open the parent first and reach each entry by its name relative to an open folder,
 * and they open folders with O_NOFOLLOW. Deletion alternates between DeleteEntry, which removes
 * one name, and DeleteEntries, which clears a folder. Both recursive walks keep a descriptor open
 * for each level they are in.
 */
#include "tools/hdiutil/mount_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/files/folder_walk.h"
#include "platform/files/scoped_fd.h"

namespace hdiutil {
namespace {

// The mask is 0222, so a mode of 0755 becomes 0555 and 0644 becomes 0444.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

ScopedFd OpenChildFolder(int parentFd, const std::string& name) {
  return ScopedFd(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Stops at the first failure and leaves the entries done so far changed. Whatever is neither a
// folder nor a regular file is passed over.
bool RemoveWriteBitsBelow(int folderFd) {
  std::vector<std::string> names;
  if (!folder_walk::ListFolder(folderFd, names)) return false;
  for (const std::string& name : names) {
    struct stat status {};
    if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(status.st_mode)) {
      const ScopedFd child = OpenChildFolder(folderFd, name);
      // Masking with 07777 cuts the file type out of st_mode, leaving the permission bits and the
      // set-id and sticky bits.
      if (!child.IsValid() || !RemoveWriteBitsBelow(child.Get()) ||
          fchmod(child.Get(), status.st_mode & ~kWriteBits & 07777) != 0) {
        return false;
      }
    } else if (S_ISREG(status.st_mode)) {
      if (fchmodat(folderFd, name.c_str(), status.st_mode & ~kWriteBits & 07777, 0) != 0) {
        return false;
      }
    }
  }
  return true;
}

bool DeleteEntries(int folderFd);

bool DeleteEntry(int parentFd, const std::string& name) {
  struct stat status {};
  // An entry that vanished since the folder was listed counts as deleted.
  if (fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // A symbolic link ends here too: the link itself is removed, not what it points to.
  if (!S_ISDIR(status.st_mode)) return unlinkat(parentFd, name.c_str(), 0) == 0;
  {
    // unlinkat removes only an empty folder, so the entries go first. The block closes this
    // descriptor before the folder is removed.
    const ScopedFd folder = OpenChildFolder(parentFd, name);
    if (!folder.IsValid() || !DeleteEntries(folder.Get())) return false;
  }
  return unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool DeleteEntries(int folderFd) {
  // Without the write bit nobody but root may remove entries; the owner gives it back first.
  struct stat status {};
  // A mode of 0555 becomes 0755 here. The result of fchmod is not checked, since a folder that
  // stays unwritable shows up when an entry cannot be removed.
  if (fstat(folderFd, &status) == 0 && status.st_uid == geteuid()) {
    fchmod(folderFd, (status.st_mode | S_IRWXU) & 07777);
  }
  std::vector<std::string> names;
  if (!folder_walk::ListFolder(folderFd, names)) return false;
  for (const std::string& name : names) {
    if (!DeleteEntry(folderFd, name)) return false;
  }
  return true;
}

bool OpenParent(const std::string& path, ScopedFd& parentFd, std::string& name) {
  std::string parent;
  if (!folder_walk::SplitPath(path, parent, name)) return false;
  parentFd = folder_walk::OpenFolder(parent);
  return parentFd.IsValid();
}

}  // namespace

bool RemoveWriteBits(const std::string& folder) {
  ScopedFd parent;
  std::string name;
  if (!OpenParent(folder, parent, name)) return false;
  const ScopedFd root = OpenChildFolder(parent.Get(), name);
  struct stat status {};
  // The folder's own write bits go last, after everything below it has succeeded.
  return root.IsValid() && RemoveWriteBitsBelow(root.Get()) && fstat(root.Get(), &status) == 0 &&
         fchmod(root.Get(), status.st_mode & ~kWriteBits & 07777) == 0;
}

bool DeleteTree(const std::string& folder) {
  ScopedFd parent;
  std::string name;
  // If the parent is missing, the tree is missing too and counts as deleted.
  if (!OpenParent(folder, parent, name)) return errno == ENOENT;
  return DeleteEntry(parent.Get(), name);
}

bool EmptyFolder(const std::string& folder) {
  ScopedFd parent;
  std::string name;
  if (!OpenParent(folder, parent, name)) return false;
  // The kept folder goes through DeleteEntries itself, so its owner ends up with read, write and
  // search permission on it.
  const ScopedFd root = OpenChildFolder(parent.Get(), name);
  return root.IsValid() && DeleteEntries(root.Get());
}

bool IsMissingOrEmptyFolder(const std::string& path) {
  struct stat status {};
  // lstat sees a dangling link as something present, so it is not taken for a free path. Errors
  // other than ENOENT also give false.
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  if (!S_ISDIR(status.st_mode)) return false;
  const ScopedFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> names;
  return folder.IsValid() && folder_walk::ListFolder(folder.Get(), names) && names.empty();
}

}  // namespace hdiutil
