#ifndef FOUNDATION_FILES_FOLDER_WALK_H_
#define FOUNDATION_FILES_FOLDER_WALK_H_

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/files/scoped_fd.h"

// Link-safe access to folders for the file operations. Paths are resolved one component at a
// time; a symbolic link is followed only when the folder holding it can be changed by nobody
// but root and the calling thread's file-system user, so nobody else can have planted it.
// Failures return an invalid descriptor or false with errno set.
namespace folder_walk {

// Opens the folder at `path` (relative paths start at the working folder) as an O_PATH
// descriptor, the base for the *at calls.
ScopedFd OpenFolder(const std::string& path);

// Opens the folder behind an O_PATH descriptor for reading, without following anything.
ScopedFd OpenForReading(int folderFd, const std::string& name);

// Mode and, when setOwner, owner and group given to each folder CreateFolders makes.
struct NewFolderAttributes {
  mode_t mode = 0755;
  bool setOwner = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Opens the folder at `path`, creating it and every missing folder above it. Without
// attributes new folders get the mode 0777 less the umask.
ScopedFd CreateFolders(const std::string& path, const NewFolderAttributes* attributes);

// Whether only root can change the link at `path`: the folder holding it and every folder
// above that are owned by root and writable by nobody else (as "/home" -> "/var/home" is).
// The walk follows such a link for anybody. False when a folder cannot be opened.
bool IsRootOnlyLink(const std::string& path);
// Opens the folder holding the entry `path` names, and gives the entry's name.
bool OpenParent(const std::string& path, ScopedFd& folder, std::string& name);

// The components of `path`, empty ones and "." left out; ".." is kept.
std::deque<std::string> PathComponents(const std::string& path);

// Splits off the last component: "/a/b/" gives "/a" and "b", "b" gives "." and "b". False
// (EINVAL) when no entry is named: "", "/", or a last component "." or "..".
bool SplitPath(const std::string& path, std::string& folder, std::string& name);

// The names in a folder opened for reading, without "." and "..", sorted.
bool ListFolder(int folderFd, std::vector<std::string>& names);

// A fresh hidden name for a temporary entry beside others in one folder.
std::string TemporaryName();

// Removes the entry `name` of the folder with everything below it, never following a link.
bool RemoveTree(int folderFd, const std::string& name);

}  // namespace folder_walk

#endif  // FOUNDATION_FILES_FOLDER_WALK_H_
