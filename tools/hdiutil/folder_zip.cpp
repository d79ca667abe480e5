/*
 * Packs the contents of a folder into a zip archive through minizip. ZipFolder opens the archive
 * and hands it to a FolderZipper, whose AddFolderContents and AddEntry call each other down the
 * tree and write entries one after another. Failures travel up as false, with the reason in the
 * caller's error string. The archive is complete only after a final zipClose that succeeds.
 */
#include "tools/hdiutil/folder_zip.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/files/scoped_fd.h"

namespace hdiutil {
namespace {

// The zip "version made by" field, here 788: the high byte 3 names Unix as the host and the low
// byte 20 means version 2.0. The Unix host tells extractors to look for a file mode in the upper
// half of the external attributes.
constexpr uLong kMadeByUnix = (3 << 8) | 20;
// The largest value of the 32-bit size fields in a zip entry, which the format reserves as a mark
// for Zip64, so sizes from this value on need the longer fields.
constexpr uint64_t kZip64Threshold = 0xffffffffu;

// Closes the archive on early returns and drops the result, since an error is being reported
// already. ZipFolder closes it by hand on success.
struct ZipCloser {
  void operator()(void* zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

zip_fileinfo InfoFor(const struct stat& status) {
  zip_fileinfo info{};
  struct tm local {};
  localtime_r(&status.st_mtime, &local);
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  // struct tm counts years from 1900, so 124 becomes 2024. The month stays counted from 0, as
  // minizip expects.
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  // The Unix mode sits in the upper 16 bits: a regular file with mode 0755 has st_mode 0x81ED and
  // gives 0x81ED0000. The file type travels along, which is how a link is told from a file.
  info.external_fa = static_cast<uLong>(status.st_mode) << 16;
  return info;
}

// Borrows both the archive and the error string, which must outlive it; it does not close the
// archive.
class FolderZipper {
 public:
  FolderZipper(zipFile zip, std::string& error) : zip_(zip), error_(error) {}

  // `prefix` is the archive name of this folder, either empty or ending in "/". Names are
  // collected and sorted first, because a directory iterator gives no fixed order.
  bool AddFolderContents(const std::string& path, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(path, failure)) {
      names.push_back(entry.path().filename().string());
    }
    // A folder that cannot be opened yields an end iterator, so the loop is skipped and the
    // failure shows up here.
    if (failure) return Fail(path + ": " + failure.message());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (!AddEntry(path + "/" + name, prefix + name)) return false;
    }
    return true;
  }

 private:
  bool AddEntry(const std::string& path, const std::string& name) {
    struct stat status {};
    // lstat describes a link itself, so a link to a folder is stored as a link and cannot lead the
    // walk into a loop.
    if (lstat(path.c_str(), &status) != 0) return Fail(path + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) {
      // The trailing slash is what marks a folder in a zip archive. The entry comes before its
      // contents and also keeps empty folders.
      return Write(name + "/", status, "", Z_NO_COMPRESSION, false) &&
             AddFolderContents(path, name + "/");
    }
    if (S_ISLNK(status.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlink(path.c_str(), target.data(), target.size());
      if (length < 0) return Fail(path + ": " + std::strerror(errno));
      // readlink adds no terminator and returns the length, so the buffer is cut to it. The target
      // text becomes the entry's data.
      target.resize(static_cast<size_t>(length));
      return Write(name, status, target, Z_NO_COMPRESSION, false);
    }
    if (S_ISREG(status.st_mode)) return WriteFile(path, name, status);
    return true;
  }

  // Negative window bits select raw deflate without the zlib header, as zip entries require.
  // `zip64` has to be settled here, before data is written, because it decides the layout of the
  // entry's header.
  bool Open(const std::string& name, const struct stat& status, int level, bool zip64) {
    const zip_fileinfo info = InfoFor(status);
    const int method = level == Z_NO_COMPRESSION ? 0 : Z_DEFLATED;
    return zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, kMadeByUnix, 0, zip64 ? 1 : 0) == ZIP_OK;
  }

  bool Write(const std::string& name, const struct stat& status, const std::string& data, int level,
             bool zip64) {
    if (!Open(name, status, level, zip64) ||
        zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip_) != ZIP_OK) {
      return Fail(name + ": cannot be added to the archive");
    }
    return true;
  }

  bool WriteFile(const std::string& path, const std::string& name, const struct stat& status) {
    // O_NOFOLLOW makes the open fail if the file was replaced by a link since lstat.
    const ScopedFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsValid()) return Fail(path + ": " + std::strerror(errno));
    const bool zip64 = static_cast<uint64_t>(status.st_size) >= kZip64Threshold;
    if (!Open(name, status, Z_DEFAULT_COMPRESSION, zip64)) {
      return Fail(name + ": cannot be added to the archive");
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
      const ssize_t count = read(file.Get(), buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        ok = count == 0;
        break;
      }
      if (zipWriteInFileInZip(zip_, buffer.data(), static_cast<unsigned>(count)) != ZIP_OK) {
        ok = false;
        break;
      }
    }
    // zipCloseFileInZip stands first so that the entry is closed even after a read or write error.
    if (zipCloseFileInZip(zip_) != ZIP_OK || !ok) return Fail(path + ": cannot be archived");
    return true;
  }

  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

  zipFile zip_;
  std::string& error_;
};

}  // namespace

bool ZipFolder(const std::string& folder, const std::string& zipPath, std::string& error) {
  ZipHandle zip(zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE));
  if (!zip) {
    error = zipPath + ": cannot be created";
    return false;
  }
  FolderZipper zipper(static_cast<zipFile>(zip.get()), error);
  // On failure the handle's destructor closes the archive; what was written so far remains at
  // `zipPath`.
  if (!zipper.AddFolderContents(folder, "")) return false;
  // zipClose writes the central directory, so a full disk may show only here. Releasing the handle
  // first prevents a second close.
  if (zipClose(static_cast<zipFile>(zip.release()), nullptr) != ZIP_OK) {
    error = zipPath + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace hdiutil
