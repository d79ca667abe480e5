/*
 * Resolves paths one component at a time through folder descriptors, and builds opening, creating,
 * listing and removing on that. Walk is the core: OpenFolder runs it without creation,
 * CreateFolders with it, and OpenParent uses it for the folder above an entry. Since each step
 * starts from an open descriptor and not from a path text, renaming a folder already passed cannot
 * redirect the steps after it. Callers learn the reason for a failure from errno.
 */
#include "foundation/files/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <random>

#include "platform/session/thread_fs_identity.h"

namespace folder_walk {
namespace {

// Ends link loops such as "a" -> "b" -> "a": the 41st link fails with ELOOP.
constexpr int kMaxLinksFollowed = 40;

// A link in this folder can only have been placed by root or by the identity now acting.
bool IsTrustedFolder(int folderFd) {
  struct stat status {};
  if (fstat(folderFd, &status) != 0) return false;
  const uid_t self = platform::CurrentThreadFsIdentity().uid;
  const bool ownerTrusted = status.st_uid == 0 || status.st_uid == self;
  // "/tmp" with mode 01777 fails here although root owns it, because others can add links to it; a
  // folder of the acting user with mode 0755 passes.
  return ownerTrusted && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ReadLinkAt(int folderFd, const std::string& name, std::string& target) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = readlinkat(folderFd, name.c_str(), buffer.data(), buffer.size());
  // readlinkat cuts a long target without an error, so a completely filled buffer counts as too
  // long. It adds no terminating null either, hence the explicit length below.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
    if (length >= 0) errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer.data(), static_cast<size_t>(length));
  return true;
}

ScopedFd OpenStep(int folderFd, const std::string& name) {
  // O_PATH needs no read permission on the folder, only search permission on the way. O_DIRECTORY
  // makes a link fail here; with O_NOFOLLOW alone, O_PATH would open the link itself.
  return ScopedFd(openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

ScopedFd OpenRoot(bool absolute) {
  return ScopedFd(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Makes one missing folder and gives it its attributes through a descriptor of the new folder
// itself, so a swap for a link in between is refused rather than followed.
bool MakeFolder(int parentFd, const std::string& name, const NewFolderAttributes* attributes) {
  // Mode 0700 keeps others out until owner and mode are set. An entry that already exists counts
  // as success and keeps its attributes; Walk then opens it and finds out what it is.
  if (mkdirat(parentFd, name.c_str(), attributes ? 0700 : 0777) != 0) return errno == EEXIST;
  if (attributes == nullptr) return true;
  // fchown and fchmod refuse O_PATH descriptors, so the folder is opened for reading.
  const ScopedFd made = OpenForReading(parentFd, name);
  if (!made.IsValid()) return false;
  // Owner first: changing it may clear mode bits. A folder the caller may not give away keeps
  // the caller as its owner.
  if (attributes->setOwner) (void)fchown(made.Get(), attributes->uid, attributes->gid);
  // Unlike the mode given to mkdirat, this one is not reduced by the umask.
  return fchmod(made.Get(), attributes->mode) == 0;
}

// `current` is the folder reached and `pending` holds the components still to go. With "/home"
// linked to "/var/home", "/home/u" starts as home, u; the link restarts at the root with var,
// home, u. A ".." is opened like any other name, so after a link it leads to the parent of the
// link's target.
ScopedFd Walk(const std::string& path, bool create, const NewFolderAttributes* attributes) {
  if (path.empty()) {
    errno = ENOENT;
    return ScopedFd();
  }
  ScopedFd current = OpenRoot(path[0] == '/');
  std::deque<std::string> pending = PathComponents(path);
  int linksFollowed = 0;
  while (current.IsValid() && !pending.empty()) {
    const std::string name = pending.front();
    ScopedFd next = OpenStep(current.Get(), name);
    if (!next.IsValid() && errno == ENOENT && create) {
      if (!MakeFolder(current.Get(), name, attributes)) return ScopedFd();
      // Opened again without following links, so an entry that took the name in the meantime goes
      // through the same checks as any other.
      next = OpenStep(current.Get(), name);
    }
    if (next.IsValid()) {
      current = std::move(next);
      pending.pop_front();
      continue;
    }
    // Both codes can mean a link or a plain file, which the status below tells apart. Other errors
    // end the walk with errno kept.
    if (errno != ENOTDIR && errno != ELOOP) return ScopedFd();
    struct stat status {};
    if (fstatat(current.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return ScopedFd();
    if (!S_ISLNK(status.st_mode)) {
      errno = ENOTDIR;
      return ScopedFd();
    }
    std::string target;
    // The check concerns the folder holding the link, since whoever can write there decides where
    // the link leads.
    if (++linksFollowed > kMaxLinksFollowed || !IsTrustedFolder(current.Get())) {
      errno = ELOOP;
      return ScopedFd();
    }
    if (!ReadLinkAt(current.Get(), name, target)) return ScopedFd();
    pending.pop_front();
    // A relative target goes on from the folder holding the link, so `current` stays.
    if (target[0] == '/') current = OpenRoot(true);
    std::deque<std::string> linked = PathComponents(target);
    // The target's components go before the rest of the path and are walked with the same checks,
    // including links among them.
    pending.insert(pending.begin(), linked.begin(), linked.end());
  }
  return current;
}

}  // namespace

bool IsRootOnlyLink(const std::string& path) {
  ScopedFd folder;
  std::string name;
  if (!OpenParent(path, folder, name)) return false;
  // Climbs through ".." from the opened folder, not along the path text, so the folders tested are
  // the real ones above it even when the path went through links.
  for (int depth = 0; depth < PATH_MAX; ++depth) {
    struct stat status {};
    if (fstat(folder.Get(), &status) != 0 || status.st_uid != 0 ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return false;
    }
    ScopedFd parent(openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat parentStatus {};
    if (!parent.IsValid() || fstat(parent.Get(), &parentStatus) != 0) return false;
    // The root folder is its own parent.
    if (parentStatus.st_dev == status.st_dev && parentStatus.st_ino == status.st_ino) return true;
    folder = std::move(parent);
  }
  return false;
}

bool OpenParent(const std::string& path, ScopedFd& folder, std::string& name) {
  std::string folderPath;
  if (!SplitPath(path, folderPath, name)) return false;
  folder = OpenFolder(folderPath);
  return folder.IsValid();
}

std::deque<std::string> PathComponents(const std::string& path) {
  std::deque<std::string> components;
  size_t start = 0;
  // The position after the last component is size + 1, which ends the loop; "/a//./b/" gives "a"
  // and "b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string component = path.substr(start, end - start);
      if (component != ".") components.push_back(std::move(component));
    }
    start = end + 1;
  }
  return components;
}

ScopedFd OpenFolder(const std::string& path) {
  return Walk(path, false, nullptr);
}

ScopedFd OpenForReading(int folderFd, const std::string& name) {
  // An empty name reopens the folder behind the descriptor itself.
  return ScopedFd(openat(folderFd, name.empty() ? "." : name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

ScopedFd CreateFolders(const std::string& path, const NewFolderAttributes* attributes) {
  return Walk(path, true, attributes);
}

bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const size_t slash = path.rfind('/', end);
  name = path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
  // These name a folder by its position, not an entry in the folder before them, so there is no
  // name to create or remove there.
  if (name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  if (slash == std::string::npos) {
    folder = ".";
  } else {
    const size_t folderEnd = path.find_last_not_of('/', slash);
    folder = folderEnd == std::string::npos ? "/" : path.substr(0, folderEnd + 1);
  }
  return true;
}

bool ListFolder(int folderFd, std::vector<std::string>& names) {
  // Opening "." gives a separate descriptor with its own read position; closedir closes that one
  // and the caller's stays open.
  const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(fdopendir(fd), closedir);
  if (!folder) {
    // A failed fdopendir does not take over the descriptor, so it is closed here.
    ScopedFd owner(fd);
    return false;
  }
  names.clear();
  // readdir returns null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) return false;
  std::sort(names.begin(), names.end());
  return true;
}

std::string TemporaryName() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = ".zov-";
  // Four 32-bit values give 32 hex digits, lowest digit first. Nothing checks whether the name is
  // already in use.
  for (int i = 0; i < 4; ++i) {
    const unsigned value = random();
    for (int nibble = 0; nibble < 8; ++nibble) name += kHex[(value >> (nibble * 4)) & 0xf];
  }
  return name + ".tmp";
}

// Works depth first and stops at the first failure, so a false result can leave the tree partly
// removed. Links and files are unlinked as entries. One descriptor stays open for each level of
// folders.
bool RemoveTree(int folderFd, const std::string& name) {
  struct stat status {};
  if (fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(status.st_mode)) return unlinkat(folderFd, name.c_str(), 0) == 0;
  {
    const ScopedFd folder = OpenForReading(folderFd, name);
    if (!folder.IsValid()) {
      // Swapped for a link or a file since the status was read: remove that entry instead.
      if (errno == ELOOP || errno == ENOTDIR) return unlinkat(folderFd, name.c_str(), 0) == 0;
      return false;
    }
    std::vector<std::string> names;
    // The names are read in full before anything is removed, so the removals cannot disturb the
    // listing.
    if (!ListFolder(folder.Get(), names)) return false;
    for (const std::string& entry : names) {
      if (!RemoveTree(folder.Get(), entry)) return false;
    }
  }
  // Fails if an entry was added after the listing, since only an empty folder can be removed.
  return unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace folder_walk
