/*
 * Creates, sizes, renames and deletes the engine's local files, tells whether a path has room for
 * a given number of bytes, and converts numbers to and from text. Most file operations return
 * false and hand out an engine code mapped from errno. The space test asks a SpaceProbe for the
 * user's quota first and for the free space second; the default probe queries the system, and a
 * caller can pass another. extendFileSize ties these together: when sizing fails, it uses the
 * space test to choose the error code and then deletes the file.
 */
#include "download/engine/engine_file_utils.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/quota.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "download/engine/engine_log.h"
#include "download/engine/engine_os_error.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "platform/files/scoped_fd.h"
#include "platform/session/console_user.h"

namespace dle {
namespace {

// Reads errno at the moment of the call, so it has to come before anything that may overwrite
// errno, logging included.
int MappedErrno() {
  return ToCode(EngineOsErrorFromErrno(errno));
}

// The quota calls need the file system's device; quotactl_fd asks through any descriptor of
// it. Kernels or file systems without quotas answer "not supported", which counts as none.
int QuotaControl(int fd, int command, int id, void* data) {
#ifdef SYS_quotactl_fd
  return static_cast<int>(syscall(SYS_quotactl_fd, fd, command, id, data));
#else
  // ENOSYS is among the errors QuotaNotSupported accepts, so a build without this system call
  // behaves as if no quota applied.
  errno = ENOSYS;
  return -1;
#endif
}

bool QuotaNotSupported(int error) {
  return error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY || error == ESRCH ||
         error == EINVAL || error == ENOENT || error == ENODEV || error == EBADF;
}

// Returns 1 with the bytes left, 0 when no quota applies and -1 when a query fails, as
// SpaceProbe::quota requires.
int SystemQuota(const std::string& path, uint64_t& available) {
  available = 0;
  // A real or effective user id of 0 is enough to skip the quota question.
  if (geteuid() == 0 || getuid() == 0) return 0;
  std::string folder = path;
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // The file may not exist yet. Its parent folder serves as well, since any descriptor on the same
  // file system will do. If neither opens, the answer is "no quota" and the free-space test
  // decides alone.
  if (!fd.IsValid() && FileUtils::GetParentFolderPath(folder)) {
    fd.Reset(open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  }
  if (!fd.IsValid()) return 0;
  struct if_dqinfo info {};
  // This query only finds out whether user quotas are on; the record it fills is not used further.
  int result = QuotaControl(fd.Get(), QCMD(Q_GETINFO, USRQUOTA), 0, &info);
  if (result != 0) {
    // ESRCH: quotas are off on this file system.
    if (QuotaNotSupported(errno)) return 0;
    EngineLog(50,
              "Error util_GetQuotaSize got (%d) while querying isQutoaEnabled. Errorno (%d). error "
              "msg -- %s",
              result, errno, std::strerror(errno));
    return -1;
  }
  // New files are charged to the effective user, so that user's quota is the one to ask for.
  const uid_t user = geteuid();
  EngineLog(10, "isQutoaEnabled %d userID %d ", 1, static_cast<int>(user));
  struct if_dqblk quota {};
  result = QuotaControl(fd.Get(), QCMD(Q_GETQUOTA, USRQUOTA), static_cast<int>(user), &quota);
  if (result != 0) {
    EngineLog(50,
              "Error util_GetQuotaSize got error (%d) while querying quota information. Errorno "
              "(%d). error msg -- %s",
              result, errno, std::strerror(errno));
    return -1;
  }
  // The kernel counts limits in 1 KiB blocks and usage in bytes.
  const uint64_t soft = static_cast<uint64_t>(quota.dqb_bsoftlimit) * 1024;
  const uint64_t hard = static_cast<uint64_t>(quota.dqb_bhardlimit) * 1024;
  const uint64_t used = quota.dqb_curspace;
  EngineLog(10, "dqb_bsoftlimit (%llu) ?", static_cast<unsigned long long>(soft));
  EngineLog(10, "dqb_bhardlimit (%llu) ?", static_cast<unsigned long long>(hard));
  EngineLog(10, "dqb_curbytes (%llu) ?", static_cast<unsigned long long>(used));
  // The soft limit wins when set, even if the hard limit would still allow more. Zero in both
  // means this user is unlimited.
  const uint64_t limit = soft != 0 ? soft : hard;
  if (limit == 0) {
    EngineLog(10,
              "Note there is Quota on system and not configured or zero quotaLimit specified for "
              "this user. Treating as quota not enabled.");
    return 0;
  }
  // Usage may exceed the soft limit. With 3 MiB used of 2 MiB, a plain unsigned subtraction would
  // wrap to a huge number, so the result is held at 0.
  available = used < limit ? limit - used : 0;
  EngineLog(10, "outAvailableQuotaSize (%llu) ?", static_cast<unsigned long long>(available));
  return 1;
}

bool SystemFreeSpace(const std::string& path, uint64_t& freeBytes) {
  struct statvfs info {};
  std::string probe = path;
  // Climbs to the nearest ancestor that answers, so a path whose last folders are still to be
  // created can be asked about. Fails once there is no parent left.
  while (statvfs(probe.c_str(), &info) != 0) {
    if (!FileUtils::GetParentFolderPath(probe) || probe.empty()) return false;
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Widening before the multiplication keeps the product in 64 bits.
  freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

}  // namespace

const SpaceProbe& SystemSpaceProbe() {
  // Built on first use and initialised once even with several threads, so the default arguments in
  // the header can rely on it at any time.
  static const SpaceProbe probe{SystemQuota, SystemFreeSpace};
  return probe;
}

bool createLocalFile(const std::string& path, int& errorNumber) {
  // A new file in place of an old one rather than the old one emptied: the file system then
  // has no reason to write the whole download out when it is closed.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    errorNumber = MappedErrno();
    EngineLog(50, "Error creating local file. Error code: %d - message: %s", errorNumber,
              std::strerror(errno));
    return false;
  }
  // O_EXCL makes the call fail if another process puts a file or link at this path after the
  // unlink, instead of writing into it.
  ScopedFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file.IsValid()) {
    errorNumber = MappedErrno();
    EngineLog(50, "Error creating local file. Error code: %d - message: %s", errorNumber,
              std::strerror(errno));
    return false;
  }
  return true;
}

bool extendFileSize(const std::string& path, int& errorCode, uint64_t size) {
  ScopedFd file(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  bool sized = false;
  if (file.IsValid()) {
    struct stat status {};
    // posix_fallocate never shortens a file, so one that is already longer is cut here instead.
    if (fstat(file.Get(), &status) == 0 && static_cast<uint64_t>(status.st_size) > size) {
      sized = ftruncate(file.Get(), static_cast<off_t>(size)) == 0;
    } else if (size == 0) {
      // posix_fallocate rejects a length of 0, so this case must not reach it.
      sized = true;
    } else {
      const int reserved = posix_fallocate(file.Get(), 0, static_cast<off_t>(size));
      if (reserved == 0) {
        sized = true;
      } else if (reserved == EOPNOTSUPP || reserved == EINVAL) {
        // Where the file system cannot reserve blocks, only the length is set, and a full disk
        // then shows at a later write.
        sized = ftruncate(file.Get(), static_cast<off_t>(size)) == 0;
      } else {
        // posix_fallocate returns its error and does not set errno, which the code below reads.
        errno = reserved;
      }
    }
  }
  if (sized) return true;
  const int failure = errno;
  // ENOSPC and EDQUOT settle the matter. After any other error, a failed open included, the space
  // test decides between a full disk and a general file error.
  errorCode = (failure == ENOSPC || failure == EDQUOT) ? ToCode(EngineOsError::kDiskFull)
                                                       : getFileErrorCode(path, size);
  // Closing first lets the deletion free the blocks at once. The deletion's own error is dropped
  // so that the caller sees the first failure.
  file.Reset();
  int ignored = 0;
  deleteFile(path, ignored);
  return false;
}

bool deleteFile(const std::string& path, int& errorCode) {
  if (path.empty()) {
    EngineLog(40, "deleteFile : invalid filePath to delete");
    errorCode = -80;
    return false;
  }
  EngineLog(10, "deleteFile : going to delete filePath - %s", path.c_str());
  struct stat status {};
  // lstat looks at a link itself, so a link with a missing target still counts as present and gets
  // removed. A path that is already absent is a success.
  if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
    EngineLog(10, "File does not exist!");
    return true;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    errorCode = MappedErrno();
    EngineLog(50, "Failed to delete the file %s. Error: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

int util_GetQuotaSize(const std::string& path, uint64_t& available) {
  return SystemQuota(path, available);
}

// Both the quota, if one applies, and the free space must exceed the need. The comparisons are
// strict: 100 bytes needed with 100 available is refused. A query that fails counts as no room.
bool hasEnoughFreeSpace(const std::string& path, uint64_t needed, const SpaceProbe& probe) {
  uint64_t available = 0;
  const int quota = probe.quota(path, available);
  if (quota == 1) {
    EngineLog(10, "availableQuotaSize ... %llu", static_cast<unsigned long long>(available));
    if (needed >= available) return false;
  } else if (quota == -1) {
    EngineLog(50, "Error util_GetQuotaSize got error.");
    return false;
  }
  uint64_t freeBytes = 0;
  if (!probe.freeSpace(path, freeBytes)) return false;
  EngineLog(10, "freeDiskSpace ... %llu", static_cast<unsigned long long>(freeBytes));
  return needed < freeBytes;
}

// Judges by the space at the time of the call, not by errno, so a probe that fails also yields
// kDiskFull.
int getFileErrorCode(const std::string& path, uint64_t needed, const SpaceProbe& probe) {
  if (!hasEnoughFreeSpace(path, needed, probe)) return ToCode(EngineOsError::kDiskFull);
  EngineLog(10, "some exception has come");
  return ToCode(EngineOsError::kOtherFileError);
}

bool fileExists(const std::string& path) {
  if (FileUtils::PathExists(path)) return true;
  EngineLog(10, "File does not exist at %s", path.c_str());
  return false;
}

bool folderExists(const std::string& path) {
  if (FileUtils::PathExists(path)) return true;
  EngineLog(10, "Unable to detect directory existence for %s", path.c_str());
  return false;
}

bool createFolder(const std::string& path, int& errorCode) {
  if (folder_walk::CreateFolders(path, nullptr).IsValid()) return true;
  errorCode = MappedErrno();
  return false;
}

bool removeFolder(const std::string& path, int& errorCode) {
  if (DeleteDirectory(path, true, nullptr, false, true)) return true;
  errorCode = MappedErrno();
  EngineLog(50, "Failed to remove the folder %s. Error is %d and error domain is %s: %s",
            path.c_str(), errorCode, "POSIX", std::strerror(errno));
  return false;
}

bool renameFile(const std::string& destination, const std::string& source, int& errorCode) {
  if (destination.empty() || source.empty()) {
    EngineLog(40, "invalid params for renameFile");
    return false;
  }
  // RENAME_NOREPLACE has the kernel check and rename in one step; a separate existence test would
  // leave a gap in which another process could create the destination.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  errorCode = MappedErrno();
  EngineLog(50, "Failed to rename the file from %s to %s. Error is %d and error domain is %s",
            source.c_str(), destination.c_str(), errorCode, "POSIX");
  return false;
}

bool writeDataToFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  return FileUtils::CreateFileWithContentAtPath(path, std::string(bytes));
}

bool getConsoleUserHomeFolder(std::string& path) {
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  // The console user's home is chosen only when that user differs from the one this process runs
  // as; otherwise the process's own user decides.
  if (user && user->uid != geteuid() && !user->home.empty()) {
    path = user->home;
    return true;
  }
  path = platform::HomeFolderOfUser(geteuid());
  return true;
}

// Lenient reading: leading blanks and one sign are accepted, and parsing stops at the first
// non-digit. "12ab" gives 12 and text without digits gives 0.
uint64_t toNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Holding the value just above INT32_MAX after every digit keeps the next multiplication
    // within 64 bits, however long the text is.
    if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  // Read as a 32-bit signed value, then widened.
  const int32_t narrow = static_cast<int32_t>(negative ? -value : value);
  // The sign is extended, so "-1" becomes the largest 64-bit value.
  return static_cast<uint64_t>(static_cast<int64_t>(narrow));
}

// Strict counterpart of toNumber: each of the first `length` characters must be a digit, and the
// output is 0 on failure. A length of 0 succeeds with 0.
bool parseDigits(std::string_view text, size_t length, uint64_t& value) {
  value = 0;
  if (length > text.size()) return false;
  uint64_t result = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before it can happen. At 1844674407370955161 a next digit of 5 still
    // fits, giving UINT64_MAX exactly, while 6 lowers the quotient to 1844674407370955160 and is
    // refused.
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

bool formatNumber(uint64_t value, std::string& text) {
  text = std::to_string(value);
  return true;
}

}  // namespace dle
