/*
 * Copies a tree by recursion over open folder descriptors. CopyEntry reads the entry's type
 * without following links and picks the copier for it; CopyFolder opens both sides and hands them
 * to CopyFolderContent, which calls CopyEntry for each name. Content comes first, then extended
 * attributes, then owner, mode and times. The first failure ends the whole copy and leaves entries
 * finished before it in place. Each folder level keeps two descriptors open, so depth is bounded
 * by the process's descriptor limit.
 */
#include "foundation/files/copy_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "foundation/files/folder_walk.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"

namespace tree_copy {
namespace {

constexpr const char kQuarantineAttribute[] = "com.apple.quarantine";

bool CopyBytes(int in, int out) {
  std::vector<char> buffer(128 * 1024);
  for (;;) {
    const ssize_t count = read(in, buffer.data(), buffer.size());
    // A signal that interrupts the read before any data arrives is no failure, so the read is
    // repeated.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    if (!platform::WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(count)))) {
      return false;
    }
  }
}

// Attributes the destination cannot hold (unsupported, or reserved to the kernel or to
// privileges this process lacks) are left out, as the copying tool of the original platform
// does; any other failure fails the copy.
bool CopyExtendedAttributes(int in, int out, bool skipQuarantine) {
  // A size of 0 asks how much room the names need. A source without attribute support has nothing
  // to copy, which counts as success.
  const ssize_t listSize = flistxattr(in, nullptr, 0);
  if (listSize < 0) return errno == ENOTSUP;
  std::vector<char> names(static_cast<size_t>(listSize));
  const ssize_t listed = flistxattr(in, names.data(), names.size());
  if (listed < 0) return false;
  // The names lie end to end, each closed by a NUL. For "user.a" and "user.bc" the list is 15
  // bytes long: start goes from 0 to 7 to 15, where the loop ends.
  for (size_t start = 0; start < static_cast<size_t>(listed);) {
    const std::string name(names.data() + start);
    start += name.size() + 1;
    // Compares the end of the name, so a form with a namespace in front, such as
    // "user.com.apple.quarantine", matches too.
    if (skipQuarantine && name.ends_with(kQuarantineAttribute)) continue;
    const ssize_t size = fgetxattr(in, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<size_t>(size));
    const ssize_t got = fgetxattr(in, name.c_str(), value.data(), value.size());
    if (got < 0) return false;
    // Writes `got` bytes, not `size`, as the value may have shrunk between the two calls.
    if (fsetxattr(out, name.c_str(), value.data(), static_cast<size_t>(got), 0) != 0 &&
        errno != ENOTSUP && errno != EPERM && errno != EACCES) {
      return false;
    }
  }
  return true;
}

// Owner (when kept), then mode, then times: a change of owner clears set-id bits, and writing
// content changes the times.
bool ApplyMetadata(int out, const struct stat& source, const CopyOptions& options) {
  // The result is ignored because the fstat below shows which owner and group the copy really has.
  if (options.keepOwner) (void)fchown(out, source.st_uid, source.st_gid);
  struct stat copy {};
  if (fstat(out, &copy) != 0) return false;
  // Keeps the permission, set-id and sticky bits and drops the file type. With mode 04755 and a
  // copy owned by someone else, the next line leaves 0755.
  mode_t mode = source.st_mode & 07777;
  if (copy.st_uid != source.st_uid) mode &= ~S_ISUID;
  if (copy.st_gid != source.st_gid) mode &= ~S_ISGID;
  if (fchmod(out, mode) != 0) return false;
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return futimens(out, times) == 0;
}

// Creates `name` in the folder through a temporary entry renamed over it when merging, so an
// existing entry is replaced rather than written through.
class NewEntry {
 public:
  NewEntry(int folderFd, const std::string& name, bool replace)
      : folderFd_(folderFd), name_(name), createdName_(replace ? folder_walk::TemporaryName() : name) {}
  ~NewEntry() {
    // Removes the entry only if this object made it. When creation failed because the name was
    // taken, made_ is still false and the existing entry stays.
    if (!committed_ && made_) unlinkat(folderFd_, createdName_.c_str(), 0);
  }
  NewEntry(const NewEntry&) = delete;
  NewEntry& operator=(const NewEntry&) = delete;

  const std::string& CreatedName() const { return createdName_; }
  // Call this right after the entry has been created; from then on, leaving without a successful
  // Commit deletes it.
  void MarkMade() { made_ = true; }
  bool Commit() {
    // Without replacing, both names are equal and there is nothing to rename. A file or link
    // cannot be renamed over an existing folder, so that merge fails.
    if (createdName_ != name_ &&
        renameat(folderFd_, createdName_.c_str(), folderFd_, name_.c_str()) != 0) {
      // Saved because unlinkat may overwrite errno, and the caller needs the reason the rename
      // failed.
      const int error = errno;
      unlinkat(folderFd_, createdName_.c_str(), 0);
      made_ = false;
      errno = error;
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  const int folderFd_;
  const std::string name_;
  const std::string createdName_;
  bool made_ = false;
  bool committed_ = false;
};

bool CopyLink(int sourceFolderFd, const std::string& sourceName, const struct stat& source,
              int destinationFolderFd, const std::string& destinationName,
              const CopyOptions& options) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length =
      readlinkat(sourceFolderFd, sourceName.c_str(), target.data(), target.size());
  if (length < 0) return false;
  // readlinkat cuts a long target without an error, so a completely filled buffer may hold only
  // part of it and is refused.
  if (static_cast<size_t>(length) == target.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.resize(static_cast<size_t>(length));
  NewEntry entry(destinationFolderFd, destinationName, options.merge);
  if (symlinkat(target.c_str(), destinationFolderFd, entry.CreatedName().c_str()) != 0) {
    return false;
  }
  entry.MarkMade();
  if (options.keepOwner) {
    (void)fchownat(destinationFolderFd, entry.CreatedName().c_str(), source.st_uid,
                   source.st_gid, AT_SYMLINK_NOFOLLOW);
  }
  // Owner and times of a link are best effort: a failure of either does not fail the copy.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  (void)utimensat(destinationFolderFd, entry.CreatedName().c_str(), times, AT_SYMLINK_NOFOLLOW);
  return entry.Commit();
}

bool CopyRegularFile(int sourceFolderFd, const std::string& sourceName, int destinationFolderFd,
                     const std::string& destinationName, const CopyOptions& options) {
  // O_NONBLOCK: should the entry have been swapped for a pipe, opening it must not hang.
  const ScopedFd in(openat(sourceFolderFd, sourceName.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.IsValid()) return false;
  struct stat source {};
  // Taken before the content is read, so the access time given to the copy is not the one caused
  // by copying.
  if (fstat(in.Get(), &source) != 0) return false;
  // Checks the opened file itself, as the entry may have changed since CopyEntry looked at it by
  // name.
  if (!S_ISREG(source.st_mode)) {
    errno = ENOTSUP;
    return false;
  }
  NewEntry entry(destinationFolderFd, destinationName, options.merge);
  // Mode 0600 keeps the content from other users until ApplyMetadata sets the final mode.
  const ScopedFd out(openat(destinationFolderFd, entry.CreatedName().c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsValid()) return false;
  entry.MarkMade();
  if (!CopyBytes(in.Get(), out.Get()) ||
      !CopyExtendedAttributes(in.Get(), out.Get(), options.skipQuarantine) ||
      !ApplyMetadata(out.Get(), source, options)) {
    return false;
  }
  return entry.Commit();
}

bool CopyFolder(int sourceFolderFd, const std::string& sourceName, int destinationFolderFd,
                const std::string& destinationName, const CopyOptions& options) {
  const ScopedFd in = folder_walk::OpenForReading(sourceFolderFd, sourceName);
  if (!in.IsValid()) return false;
  // The folder starts with 0700 so that entries can be created in it even if the source is
  // read-only; CopyFolderContent sets the real mode at the end. A folder made here is not removed
  // when a later step fails.
  if (mkdirat(destinationFolderFd, destinationName.c_str(), 0700) != 0 &&
      !(options.merge && errno == EEXIST)) {
    return false;
  }
  const ScopedFd out = folder_walk::OpenForReading(destinationFolderFd, destinationName);
  if (!out.IsValid()) return false;
  return CopyFolderContent(in.Get(), out.Get(), options);
}

}  // namespace

bool CopyEntry(int sourceFolderFd, const std::string& sourceName, int destinationFolderFd,
               const std::string& destinationName, const CopyOptions& options) {
  struct stat source {};
  if (fstatat(sourceFolderFd, sourceName.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (S_ISLNK(source.st_mode)) {
    return CopyLink(sourceFolderFd, sourceName, source, destinationFolderFd, destinationName,
                    options);
  }
  if (S_ISREG(source.st_mode)) {
    return CopyRegularFile(sourceFolderFd, sourceName, destinationFolderFd, destinationName,
                           options);
  }
  if (S_ISDIR(source.st_mode)) {
    return CopyFolder(sourceFolderFd, sourceName, destinationFolderFd, destinationName, options);
  }
  errno = ENOTSUP;
  return false;
}

bool CopyFolderContent(int sourceFolderFd, int destinationFolderFd, const CopyOptions& options) {
  std::vector<std::string> names;
  if (!folder_walk::ListFolder(sourceFolderFd, names)) return false;
  for (const std::string& name : names) {
    if (!CopyEntry(sourceFolderFd, name, destinationFolderFd, name, options)) return false;
  }
  // The folder's own metadata comes after its entries: creating them changes its modification
  // time, and a mode without write permission could block them.
  struct stat source {};
  if (fstat(sourceFolderFd, &source) != 0) return false;
  return CopyExtendedAttributes(sourceFolderFd, destinationFolderFd, options.skipQuarantine) &&
         ApplyMetadata(destinationFolderFd, source, options);
}

}  // namespace tree_copy
