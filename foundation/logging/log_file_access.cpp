/*
 * Reaches log files in two steps: the parent folder is opened first, then the file is opened,
 * renamed or removed relative to that descriptor, so a folder swapped in the path meanwhile cannot
 * redirect the later step. The opening functions all go through OpenRegular, which checks the
 * opened descriptor itself rather than the name. New content is either written straight into a
 * newly created file or prepared under a temporary name and renamed into place.
 */
#include "foundation/logging/log_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "platform/files/file_io.h"
#include "platform/session/console_user.h"

namespace tarvo::log_file {
namespace {

constexpr mode_t kLogFileMode = 0644;
constexpr size_t kCopyBlock = 4096;

// O_NONBLOCK keeps a FIFO planted under the name from stalling the open; it is cleared again
// once the descriptor is known to be a regular file. A file written to must have one name, so
// a hard link to a file elsewhere is never changed through the log's name.
ScopedFd OpenRegular(int folderFd, const std::string& name, int flags, bool forWriting,
                     mode_t mode = kLogFileMode) {
  ScopedFd file(openat(folderFd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file.IsValid()) return file;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return ScopedFd();
  // Reading accepts a file with several names, but writing needs a link count of exactly 1, so a
  // file whose name was already removed (count 0) is refused too.
  if (!S_ISREG(status.st_mode) || (forWriting && status.st_nlink != 1)) {
    // fstat succeeded, so errno says nothing useful yet; callers such as OpenForAppend decide by
    // it.
    errno = EPERM;
    return ScopedFd();
  }
  const int current = fcntl(file.Get(), F_GETFL);
  if (current >= 0) fcntl(file.Get(), F_SETFL, current & ~O_NONBLOCK);
  return file;
}

}  // namespace

bool RemoveLinkAtPath(const std::string& path, bool& wasLink) {
  wasLink = false;
  const int linkStatus = CheckSymbolicLink(path, true);
  if (linkStatus == kParentIsSymbolicLink) {
    errno = ELOOP;
    return false;
  }
  if (linkStatus != kPathIsSymbolicLink) return true;
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  struct stat status {};
  // The entry is looked at again through the folder descriptor, because it may have changed since
  // CheckSymbolicLink; a regular file now under the name is not deleted.
  if (fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode) && unlinkat(folder.Get(), name.c_str(), 0) != 0) {
    return false;
  }
  wasLink = true;
  return true;
}

bool OpenForAppend(const std::string& path, ScopedFd& file, bool& created, mode_t mode) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  // Another process may create or remove the file between two opens: try twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL makes this open succeed only for a file it creates itself, which is how `created` can
    // be told for certain.
    file = OpenRegular(folder.Get(), name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, true, mode);
    if (file.IsValid()) {
      created = true;
      return true;
    }
    // Only a name that is taken leads on to the plain open; any other error is final.
    if (errno != EEXIST) return false;
    file = OpenRegular(folder.Get(), name, O_WRONLY | O_APPEND, true);
    if (file.IsValid()) {
      created = false;
      return true;
    }
    // ENOENT means the file vanished after the first open found it, so creating it is worth
    // another round. A link at the name gives ELOOP here and ends the attempt.
    if (errno != ENOENT) return false;
  }
  return false;
}

ScopedFd OpenForReading(const std::string& path) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return ScopedFd();
  return OpenRegular(folder.Get(), name, O_RDONLY, false);
}

bool CopyToNewFile(int source, const std::string& path, mode_t mode) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  ScopedFd copy = OpenRegular(folder.Get(), name, O_WRONLY | O_CREAT | O_EXCL, true, mode);
  if (!copy.IsValid()) return false;
  GiveToConsoleUser(copy.Get());
  // The umask may have taken bits from the mode given to openat; fchmod sets it exactly.
  fchmod(copy.Get(), mode);
  char block[kCopyBlock];
  off_t offset = 0;
  bool copied = true;
  for (;;) {
    // pread takes its own offset and leaves the file position of `source` alone. A 10000-byte file
    // is copied as 4096, 4096 and 1808 bytes, and the next read returns 0 and ends the loop.
    const ssize_t got = pread(source, block, sizeof block, offset);
    if (got < 0 && errno == EINTR) continue;
    const std::string_view bytes(block, got > 0 ? static_cast<size_t>(got) : 0);
    if (got < 0 || !platform::WriteAll(copy.Get(), bytes)) {
      copied = false;
      break;
    }
    if (got == 0) break;
    offset += got;
  }
  if (!copied) {
    // unlinkat may overwrite errno, and the caller needs the reason the copy failed.
    const int error = errno;
    unlinkat(folder.Get(), name.c_str(), 0);
    errno = error;
  }
  return copied;
}

ScopedFd OpenForUpdate(const std::string& path) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return ScopedFd();
  return OpenRegular(folder.Get(), name, O_RDWR, true);
}

bool PutNewFile(const std::string& path, const std::string& content, const struct stat& like,
                bool replace) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  const std::string temporary = folder_walk::TemporaryName();
  bool written = false;
  {
    const ScopedFd file =
        OpenRegular(folder.Get(), temporary, O_WRONLY | O_CREAT | O_EXCL, true);
    if (!file.IsValid()) return false;
    (void)fchown(file.Get(), like.st_uid, like.st_gid);
    // The mask keeps the permission bits and drops set-user-ID, set-group-ID and sticky bits. A
    // failed change of owner is tolerated, a failed change of mode is not.
    written = fchmod(file.Get(), like.st_mode & 0777) == 0 &&
              platform::WriteAll(file.Get(), content);
  }
  // Both names lie in the same folder, so the rename is a single step within one file system.
  const bool placed =
      written && renameat2(folder.Get(), temporary.c_str(), folder.Get(), name.c_str(),
                           replace ? 0 : RENAME_NOREPLACE) == 0;
  if (!placed) {
    const int error = errno;
    unlinkat(folder.Get(), temporary.c_str(), 0);
    errno = error;
  }
  return placed;
}

bool EmptyFile(const std::string& path) {
  ScopedFd folder;
  std::string name;
  if (!folder_walk::OpenParent(path, folder, name)) return false;
  // O_TRUNC is left out because it would empty the file during the open, before OpenRegular has
  // checked what it is.
  const ScopedFd file = OpenRegular(folder.Get(), name, O_WRONLY, true);
  return file.IsValid() && ftruncate(file.Get(), 0) == 0;
}

std::string ReadHead(const std::string& path, size_t limit) {
  const ScopedFd file = OpenForReading(path);
  if (!file.IsValid()) return "";
  std::string content(limit, '\0');
  size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = read(file.Get(), content.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR) continue;
    // End of file and a read error both stop the loop; what was read until then is returned.
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  content.resize(filled);
  return content;
}

void GiveToConsoleUser(int fd) {
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  // A process that may not give the file away keeps it; the file stays usable either way.
  if (user) (void)fchown(fd, user->uid, user->gid);
}

}  // namespace tarvo::log_file
