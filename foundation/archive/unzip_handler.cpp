/*
 * Opens a zip archive, steps through its entries and unpacks them into a destination folder. The
 * archive is first read and checked by directory_, then opened a second time with minizip, whose
 * cursor archive_ picks the current entry; the entry's details come from directory_ at the
 * cursor's position. Pending links and folder modes wait until the entries are written, then
 * CreateLinks makes the links and ApplyFolderModes sets the modes. Below the destination, folders
 * are opened one component at a time without following symbolic links, and DestinationFolder
 * caches their descriptors until ForgetDestination.
 */
#include "foundation/archive/unzip_handler.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <utility>

#include "foundation/archive/unzip_output_file.h"
#include "foundation/archive/unzip_safe_path.h"
#include "foundation/logging/logger.h"
#include "foundation/text/string_utils.h"

namespace {

constexpr size_t kCopyBufferSize = 262144;
constexpr size_t kMaxBasePathSize = 1024;
constexpr size_t kMaxNameSize = 1024;
constexpr size_t kMaxCommentSize = 255;
// MakeFolder makes up to 20 tries with 100 ms between them, so a folder that cannot be made holds
// the caller for about 1.9 seconds.
constexpr int kAttempts = 20;
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr mode_t kFolderMode = 0775;
constexpr mode_t kNewFileMode = 0666;
constexpr size_t kMaxOpenFolders = 256;
constexpr uint64_t kFileTypeMask = 0xF000;
constexpr uint64_t kSymbolicLinkType = 0xA000;

int32_t IgnoreEvent(UnzipProgressEvent*) { return 0; }

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The extension is given without its dot: 'photo.JPG' has the extension 'jpg'. A name without a
// dot has none, so even an empty extension does not match it.
bool HasExtension(const std::string& name, const std::string& extension) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && EqualsIgnoringAsciiCase(name.substr(dot + 1), extension);
}

std::string ErrnoText(int errorNumber) {
  std::string text;
  return StringUtils::utilErrnoToString(text, errorNumber);
}

}  // namespace

UnzipHandler::UnzipHandler(const char* archivePath)
    : callback_(IgnoreEvent),
      copyBuffer_(std::make_unique_for_overwrite<unsigned char[]>(kCopyBufferSize)),
      retryPause_([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }),
      tempNames_(std::random_device()()) {
  Open(archivePath);
}

UnzipHandler::~UnzipHandler() {
  CloseArchive();
  pendingLinks_.clear();
  pendingFolderModes_.clear();
}

void UnzipHandler::Log(tarvo::LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tarvo::LogToV(logger, level, "UnzipHandler", format, args);
  va_end(args);
}

// One event object is reused for all calls, so a callback must copy what it wants to keep beyond
// its return. The result is the callback's own; CreateLinks compares it with kUnzipCallbackCancel.
int32_t UnzipHandler::Notify(int32_t type, uint64_t bytes, const std::string& entryName,
                             const std::string& targetPath, bool isFolder) {
  event_.type = type;
  event_.bytes = bytes;
  event_.entryName = entryName;
  event_.targetPath = targetPath;
  event_.isFolder = isFolder;
  return callback_(&event_);
}

void UnzipHandler::SetCallback(UnzipProgressCallback callback, void* userData) {
  // A null callback keeps the present one, so callback_ can be called without a test; the user
  // data is replaced all the same.
  if (callback != nullptr) callback_ = callback;
  event_.userData = userData;
}

void UnzipHandler::SetRetryPause(std::function<void(std::chrono::milliseconds)> pause) {
  retryPause_ = std::move(pause);
}

void UnzipHandler::PauseBeforeRetry() { retryPause_(kRetryPause); }

// The entry reader reads through directory_, so it is closed before it. Pending links and folder
// modes survive, so that they can still be applied or handed to another handler.
void UnzipHandler::CloseArchive() {
  if (archive_ == nullptr) return;
  entryReader_.Close();
  unzCloseCurrentFile(archive_);
  unzClose(archive_);
  archive_ = nullptr;
  directory_.Close();
  ForgetDestination();
}

bool UnzipHandler::Open(const char* archivePath) {
  CloseArchive();
  if (archivePath == nullptr) return false;
  std::string error;
  if (!directory_.Open(archivePath, error)) {
    Log(tarvo::kLogLevelError, "Failed to open the archive %s: %s", archivePath, error.c_str());
    return false;
  }
  // Checked before any entry can be read: DataOffset relies on the sorted offsets this leaves
  // behind, and an archive with overlapping entries is turned away.
  if (!directory_.ReadEntries(error)) {
    Log(tarvo::kLogLevelError, "Refused the archive %s: %s", archivePath, error.c_str());
    directory_.Close();
    return false;
  }
  unzFile archive = unzOpen64(archivePath);
  if (archive == nullptr) {
    Log(tarvo::kLogLevelError,
        "Failed to open the archive %s: the zip library cannot read its central directory",
        archivePath);
    directory_.Close();
    return false;
  }
  archive_ = archive;
  const std::string path = archivePath;
  // '/tmp/data.zip' gives '/tmp/data'; without any dot the path is used whole, cut at 1024 bytes.
  basePath = path.substr(0, std::min(path.rfind('.'), kMaxBasePathSize));
  return true;
}

bool UnzipHandler::Close() {
  if (archive_ == nullptr) return false;
  entryReader_.Close();
  const int result = unzClose(archive_);
  archive_ = nullptr;
  directory_.Close();
  ForgetDestination();
  return result == UNZ_OK;
}

bool UnzipHandler::ExtractZipFile(const char* archivePath, const char* destination, bool namesOnly,
                                  int64_t modeOverride) {
  CloseArchive();
  if (!Open(archivePath)) return false;
  const std::string folder = destination != nullptr ? destination : basePath;
  const bool result = ExtractAll(folder.c_str(), namesOnly, modeOverride);
  Close();
  return result;
}

bool UnzipHandler::ExtractAll(const char* destination, bool namesOnly, int64_t modeOverride) {
  if (archive_ == nullptr) return false;
  if (destination == nullptr || !CreateFolderPath(destination)) {
    Log(tarvo::kLogLevelError, "Folder creation failed: %s",
        destination != nullptr ? destination : "");
    return false;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK || global.number_entry == 0) {
    Log(tarvo::kLogLevelError, "Failed to get file count.");
    return false;
  }
  if (unzGoToFirstFile(archive_) != UNZ_OK) {
    Log(tarvo::kLogLevelError, "Failed to go to First File.");
    return false;
  }
  pendingLinks_.clear();
  pendingFolderModes_.clear();
  ForgetDestination();
  int next = UNZ_OK;
  // Stops at the first entry that fails. The loop leaves next at UNZ_OK in that case, at
  // UNZ_END_OF_LIST_OF_FILE when the list was worked through, and at another code when the
  // directory could not be followed; only the second goes on to the links.
  while (next == UNZ_OK) {
    if (!ExtractCurrentFile(destination, namesOnly, modeOverride, false)) break;
    next = unzGoToNextFile(archive_);
  }
  // A broken central directory must not pass for its end.
  if (next != UNZ_END_OF_LIST_OF_FILE) {
    if (next != UNZ_OK)
      Log(tarvo::kLogLevelError, "Failed to go to the next entry: error %d", next);
    // The folders written so far still get their modes; the links are not made.
    ApplyFolderModes();
    pendingFolderModes_.clear();
    ForgetDestination();
    return false;
  }
  // Pending links are made once the last entry is done, so none of them exists while entries are
  // still being written.
  const bool linked = CreateLinks(true);
  pendingLinks_.clear();
  pendingFolderModes_.clear();
  return linked;
}

bool UnzipHandler::CreatePendingSymlinks() { return CreateLinks(false); }

// merge leaves a path in the other handler when this one already has it, so this handler's own
// item wins and the other one is dropped by the clear. The other handler ends up with nothing
// pending.
void UnzipHandler::AdoptPendingFrom(UnzipHandler& other) {
  pendingLinks_.merge(other.pendingLinks_);
  pendingFolderModes_.merge(other.pendingFolderModes_);
  other.pendingLinks_.clear();
  other.pendingFolderModes_.clear();
}

// Works in three passes: make the links, remove those that lead outside, set folder modes. A
// failure or a cancel ends only the first; the links made up to then are still checked and the
// modes still set.
bool UnzipHandler::CreateLinks(bool sendEvents) {
  ForgetDestination();
  bool allMade = true;
  std::vector<const std::pair<const std::string, PendingLink>*> created;
  for (const auto& entry : pendingLinks_) {
    const auto& [path, link] = entry;
    // The destination is opened anew for each link, as links taken over by AdoptPendingFrom may
    // belong to different destinations.
    ScopedFd root(
        ::open(link.destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ScopedFd folder;
    if (root.IsValid()) {
      folder = OpenFolder(std::move(root), link.destination, link.components,
                          link.components.size() - 1, false);
    }
    const char* leaf = link.components.back().c_str();
    if (!folder.IsValid() || !PlaceLink(folder.Get(), link.target, leaf)) {
      Log(tarvo::kLogLevelError, "Failed to create the link %s to '%s': %s", path.c_str(),
          link.target.c_str(), ErrnoText(errno).c_str());
      allMade = false;
      break;
    }
    // Recorded before the callback runs, so that a link is still checked when the callback
    // cancels.
    created.push_back(&entry);
    // Never through the link: it is the link's own mode or nothing.
    if (link.mode != 0 && link.mode != UINT64_MAX) {
      ::fchmodat(folder.Get(), leaf, static_cast<mode_t>(link.mode & 0777), AT_SYMLINK_NOFOLLOW);
    }
    if (sendEvents &&
        Notify(kUnzipEventEntryDone, 0, link.entryName, path, false) == kUnzipCallbackCancel) {
      allMade = false;
      break;
    }
  }

  // Only now is every link in place: one link can lead another one out of the destination.
  bool allInside = true;
  for (const auto* entry : created) {
    const auto& [path, link] = *entry;
    ScopedFd root(
        ::open(link.destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.IsValid()) continue;
    const std::vector<std::string> folderPart(link.components.begin(), link.components.end() - 1);
    if (UnzipSafePath::LinkTargetStaysInside(root.Get(), folderPart, link.target)) continue;
    ScopedFd folder =
        OpenFolder(std::move(root), link.destination, link.components, folderPart.size(), false);
    if (folder.IsValid()) ::unlinkat(folder.Get(), link.components.back().c_str(), 0);
    Log(tarvo::kLogLevelError, "Refused link '%s' to '%s': it leads out of the destination folder",
        path.c_str(), link.target.c_str());
    allInside = false;
  }
  // After the links, because making a link needs write access to its folder, which the final mode
  // may take away.
  ApplyFolderModes();
  return allMade && allInside;
}

// Made under a hidden name and renamed into place, so that it replaces a file or link of that
// name as a file entry would, but never a folder.
bool UnzipHandler::PlaceLink(int folderFd, const std::string& target, const char* leaf) {
  std::string hidden;
  // Only a name that is taken is worth another try, with a fresh random name; any other error ends
  // the loop at once.
  for (int attempt = 0;; ++attempt) {
    hidden = UnzipOutputFile::TemporaryName(tempNames_());
    if (::symlinkat(target.c_str(), folderFd, hidden.c_str()) == 0) break;
    if (errno != EEXIST || attempt == kAttempts) return false;
  }
  if (::renameat(folderFd, hidden.c_str(), folderFd, leaf) == 0) return true;
  const int error = errno;
  ::unlinkat(folderFd, hidden.c_str(), 0);
  errno = error;
  return false;
}

void UnzipHandler::ApplyFolderModes() {
  // Deepest first: a folder that becomes read-only or closed must no longer need entering.
  std::vector<const PendingFolderMode*> order;
  for (const auto& [path, folder] : pendingFolderModes_) order.push_back(&folder);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return a->components.size() > b->components.size();
  });
  for (const PendingFolderMode* folder : order) {
    ScopedFd root(
        ::open(folder->destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ScopedFd target;
    if (root.IsValid()) {
      target = OpenFolder(std::move(root), folder->destination, folder->components,
                          folder->components.size(), false);
    }
    if (!target.IsValid() || ::fchmod(target.Get(), folder->mode) != 0) {
      Log(tarvo::kLogLevelWarn, "Failed to set the mode of the folder %s/%s: %s",
          folder->destination.c_str(),
          UnzipSafePath::Join(folder->components, folder->components.size()).c_str(),
          ErrnoText(errno).c_str());
    }
  }
}

bool UnzipHandler::GetCurrentFileInfo(UnzipEntryInfo& info) {
  UnzipCentralRecord record;
  return ReadCurrentEntry(info, record);
}

// From our own reading of the central record: the zip library's misses the zip64 extra field.
bool UnzipHandler::ReadCurrentEntry(UnzipEntryInfo& info, UnzipCentralRecord& record) {
  if (archive_ == nullptr) return false;
  info = UnzipEntryInfo();
  if (!directory_.ReadRecord(unzGetOffset64(archive_), record)) {
    Log(tarvo::kLogLevelError, "Failed to read the central directory record of the entry");
    return false;
  }
  if (record.name.size() > kMaxNameSize) {
    Log(tarvo::kLogLevelError,
        "Refused entry '%.64s...': its name is %zu bytes long, more than the %zu allowed",
        record.name.c_str(), record.name.size(), kMaxNameSize);
    return false;
  }
  // Keeps names in the shape ReadEntries compared them in: cut at the first NUL, then given
  // forward slashes. A trailing backslash thus becomes a slash and marks a folder below.
  info.name.assign(record.name.c_str(), strnlen(record.name.c_str(), record.name.size()));
  std::replace(info.name.begin(), info.name.end(), '\\', '/');
  info.comment.assign(
      record.comment.c_str(),
      strnlen(record.comment.c_str(), std::min(record.comment.size(), kMaxCommentSize)));
  info.versionMadeBy = record.versionMadeBy;
  info.versionNeeded = record.versionNeeded;
  info.flag = record.flags;
  info.compressionMethod = record.method;
  info.dosDate = record.dosDate;
  info.crc = record.crc;
  info.compressedSize = record.compressedSize;
  info.uncompressedSize = record.uncompressedSize;
  info.internalAttributes = record.internalAttributes;
  // The high half holds the Unix mode when the archive was made on such a system: 0x81A40000 gives
  // 0x81A4, a regular file with mode 0644.
  info.unixMode = record.externalAttributes >> 16;
  info.localHeaderOffset = record.localHeaderOffset;
  info.isFolder = !info.name.empty() && info.name.back() == '/';
  return true;
}

bool UnzipHandler::GoToFirstFileWithExtension(const std::string& extension) {
  if (archive_ == nullptr) return false;
  if (unzGoToFirstFile(archive_) != UNZ_OK) return false;
  if (extension.empty()) return true;
  UnzipEntryInfo info;
  if (!GetCurrentFileInfo(info)) return false;
  return HasExtension(info.name, extension) || GoToNextFileWithExtension(extension);
}

bool UnzipHandler::GoToNextFileWithExtension(const std::string& extension) {
  if (archive_ == nullptr) return false;
  UnzipEntryInfo info;
  do {
    if (unzGoToNextFile(archive_) != UNZ_OK) return false;
    if (extension.empty()) return true;
    if (!GetCurrentFileInfo(info)) return false;
  } while (!HasExtension(info.name, extension));
  return true;
}

bool UnzipHandler::GoToFilePosition(uint64_t directoryPosition, uint64_t entryNumber) {
  if (archive_ == nullptr) return false;
  const unz64_file_pos position{directoryPosition, entryNumber};
  return unzGoToFilePos64(archive_, &position) == UNZ_OK;
}

bool UnzipHandler::GetFilePosition(uint64_t& directoryPosition, uint64_t& entryNumber) {
  if (archive_ == nullptr) return false;
  unz64_file_pos position{};
  if (unzGetFilePos64(archive_, &position) != UNZ_OK) return false;
  directoryPosition = position.pos_in_zip_directory;
  entryNumber = position.num_of_file;
  return true;
}

uint64_t UnzipHandler::GetNumberOfEntries() {
  return archive_ != nullptr ? directory_.centralDirectoryOffset() : 0;
}

bool UnzipHandler::SetFilePermissions(const std::string& path, uint64_t mode) {
  // 0 and UINT64_MAX both count as no mode given, as in CreateLinks. Of any other value only the
  // 0777 bits are set, so setuid and sticky bits are dropped.
  if (mode == 0 || mode == UINT64_MAX) return false;
  const int flags = (mode & kFileTypeMask) == kSymbolicLinkType ? AT_SYMLINK_NOFOLLOW : 0;
  return ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode & 0777), flags) == 0;
}

bool UnzipHandler::CreateFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  return CreateFolderPath(slash == 0 ? "/" : path.substr(0, slash));
}

bool UnzipHandler::CreateFolderPath(const std::string& path) {
  // Trailing slashes go first: lstat on 'link/' would look through the link, and only a real
  // folder may pass below.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = folder.rfind('/');
  // Works upwards until a part exists: for '/a/b/c' with only '/a' there, the calls go back to
  // '/a' and then make 'b' and 'c'.
  if (slash != std::string::npos && slash > 0 && !CreateFolderPath(folder.substr(0, slash))) {
    return false;
  }
  return MakeFolder(AT_FDCWD, folder.c_str(), folder);
}

bool UnzipHandler::MakeFolder(int parentFd, const char* name, const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    if (::mkdirat(parentFd, name, kFolderMode) == 0) return true;
    const int error = errno;
    struct stat st {};
    // Another handler may have made it meanwhile.
    if (error == EEXIST && ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      return true;
    }
    if (attempt == kAttempts) {
      Log(tarvo::kLogLevelWarn,
          "Failed to create directory after %d retry attempts: %s with code %s", kAttempts,
          path.c_str(), ErrnoText(error).c_str());
      // Logging and the pause may change errno, so mkdirat's own error is put back for callers
      // that report it.
      errno = error;
      return false;
    }
    Log(tarvo::kLogLevelTrace, "Failed to create directory: %s with code %s", path.c_str(),
        ErrnoText(error).c_str());
    PauseBeforeRetry();
  }
}

void UnzipHandler::ForgetDestination() {
  folders_.clear();
  destination_.Reset();
  destinationPath_.clear();
}

bool UnzipHandler::OpenDestination(const std::string& destination) {
  if (destination_.IsValid() && destination == destinationPath_) return true;
  ForgetDestination();
  if (!CreateFolderPath(destination)) return false;
  destination_.Reset(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!destination_.IsValid()) return false;
  destinationPath_ = destination;
  return true;
}

// Returns a descriptor that folders_ or destination_ still owns: callers must not close it or keep
// it past the next call, which may empty the cache. Gives -1 when a folder cannot be opened or
// made; OpenDestination must have succeeded before.
int UnzipHandler::DestinationFolder(const std::vector<std::string>& components, size_t count,
                                    bool create) {
  if (count == 0) return destination_.Get();
  // The deepest folder on the way that is open already.
  size_t known = count;
  int start = destination_.Get();
  // For 'a/b/c' with 'a/b' cached the search tries 'a/b/c', then 'a/b', and leaves known at 2, so
  // only 'c' is opened.
  for (; known > 0; --known) {
    const auto found = folders_.find(UnzipSafePath::Join(components, known));
    if (found != folders_.end()) {
      start = found->second.Get();
      break;
    }
  }
  if (known == count) return start;
  // Holds new descriptors apart until all are open; on failure they close with this vector and the
  // cache stays as it was.
  std::vector<std::pair<std::string, ScopedFd>> opened;
  int folder = start;
  for (size_t i = known; i < count; ++i) {
    const char* name = components[i].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(folder, name, flags);
    const std::string relative = UnzipSafePath::Join(components, i + 1);
    if (next < 0 && errno == ENOENT && create &&
        MakeFolder(folder, name, destinationPath_ + "/" + relative)) {
      next = ::openat(folder, name, flags);
    }
    if (next < 0) return -1;
    opened.emplace_back(relative, ScopedFd(next));
    folder = next;
  }
  // A bound on open descriptors: start over rather than track which folder is used least.
  if (folders_.size() + opened.size() > kMaxOpenFolders) folders_.clear();
  // Clearing may close start, too, but folder is by now the last one opened and lives on through
  // this move.
  for (auto& [relative, fd] : opened) folders_.insert_or_assign(relative, std::move(fd));
  return folder;
}

mode_t UnzipHandler::DefaultFileMode() {
  // Read once and kept, so later changes of the process umask are not seen. With a umask of 022
  // the result is 0666 & ~022 = 0644.
  if (!umask_) umask_ = UnzipOutputFile::ReadUmask();
  return kNewFileMode & ~*umask_;
}

// Takes over rootFd and returns an owned descriptor, with nothing cached. A failed step makes the
// result invalid and ends the loop; a count of 0 gives back the root itself.
ScopedFd UnzipHandler::OpenFolder(ScopedFd rootFd, const std::string& root,
                                  const std::vector<std::string>& components, size_t count,
                                  bool create) {
  ScopedFd folder = std::move(rootFd);
  for (size_t i = 0; i < count && folder.IsValid(); ++i) {
    const char* name = components[i].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Opening relative to the parent's descriptor with O_NOFOLLOW, one name at a time, refuses a
    // symbolic link at any level; a single open of the whole path would check only the last part.
    int next = ::openat(folder.Get(), name, flags);
    if (next < 0 && errno == ENOENT && create &&
        MakeFolder(folder.Get(), name, root + "/" + UnzipSafePath::Join(components, i + 1))) {
      next = ::openat(folder.Get(), name, flags);
    }
    folder.Reset(next);
  }
  return folder;
}
