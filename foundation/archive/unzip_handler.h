#ifndef FOUNDATION_ARCHIVE_UNZIP_HANDLER_H_
#define FOUNDATION_ARCHIVE_UNZIP_HANDLER_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/archive/unzip_directory.h"
#include "foundation/archive/unzip_entry_reader.h"
#include "foundation/archive/unzip_types.h"
#include "foundation/logging/log_level.h"
#include "platform/files/scoped_fd.h"

namespace tarvo {
class Logger;
}

class UnzipOutputFile;

// Extracts one zip archive into a destination folder: folders and files with their stored modes,
// symbolic links once every other entry is written, "__MACOSX/" AppleDouble files as "user."
// extended attributes of the files they belong to, and entries that carry a raw LZMA2 stream.
// No entry leaves the destination: names that climb out, absolute names and links that point
// outside are refused, files are written under a temporary name (readable by nobody else) and
// renamed once their size and checksum matched the central directory, and folders are entered
// without following links. An archive whose entries share a local header, overlap or lie past
// its data is refused when opened; of entries with one name, only the last is extracted. Folder modes are applied once the folders' contents are written.
// Thread safety: one thread at a time; handlers share nothing, so several may run at once. The
// callback runs synchronously on the extracting thread.
class UnzipHandler {
 public:
  // Opens `archivePath` as Open does when one is given.
  explicit UnzipHandler(const char* archivePath = nullptr);
  UnzipHandler(const UnzipHandler&) = delete;
  UnzipHandler& operator=(const UnzipHandler&) = delete;
  virtual ~UnzipHandler();

  // Closes any open archive first. On failure the base path keeps its old value.
  bool Open(const char* archivePath);
  // False when no archive was open.
  bool Close();
  // Sets the callback when one is given; always sets the user data.
  void SetCallback(UnzipProgressCallback callback, void* userData);

  // Opens `archivePath`, extracts everything into `destination` (absent: the archive's base
  // path) and closes it.
  bool ExtractZipFile(const char* archivePath, const char* destination, bool namesOnly,
                      int64_t modeOverride);
  // True when every entry was handled and the pending links were created.
  bool ExtractAll(const char* destination, bool namesOnly, int64_t modeOverride);
  // Handles the current entry (written, deferred or skipped). `destination` absent: the base
  // path; `modeOverride` -1: the entry's own mode; `bigBuffer` reads 256 KiB at a time.
  bool ExtractCurrentFile(const char* destination, bool namesOnly, int64_t modeOverride,
                          bool bigBuffer);
  // Creates every pending link and keeps the list, then gives the folders written so far their
  // modes; false when a link had to be refused.
  bool CreatePendingSymlinks();
  // Moves the links and folder modes `other` has deferred into this handler's lists, so that
  // handlers that extracted parts of one archive make its links as one set.
  void AdoptPendingFrom(UnzipHandler& other);

  // False for an entry whose name is longer than 1024 bytes: it is never cut.
  bool GetCurrentFileInfo(UnzipEntryInfo& info);
  // An empty extension matches every entry; otherwise the text after the last "." of the name,
  // ignoring ASCII case.
  bool GoToFirstFileWithExtension(const std::string& extension);
  bool GoToNextFileWithExtension(const std::string& extension);
  bool GoToFilePosition(uint64_t directoryPosition, uint64_t entryNumber);
  bool GetFilePosition(uint64_t& directoryPosition, uint64_t& entryNumber);
  // The byte offset of the central directory (0 with no archive open): a downloader waits until
  // the file has reached it.
  uint64_t GetNumberOfEntries();

  // False for a mode of 0 or all ones; else sets the mode's low 9 bits, on a link itself when
  // the mode is a link's.
  bool SetFilePermissions(const std::string& path, uint64_t mode);
  // Creates the folder part of `path`; false when it has no "/".
  bool CreateFilePath(const std::string& path);
  // True when a folder (not a link to one) exists at `path` afterwards.
  bool CreateFolderPath(const std::string& path);

  // Replaces the pause between attempts of folder creation and file opening.
  void SetRetryPause(std::function<void(std::chrono::milliseconds)> pause);

  std::string basePath;                 // the archive path up to its last "."
  std::optional<std::string> password;  // given when each entry is opened
  tarvo::Logger* logger = nullptr;
  // Kept for callers that set it; temporary files are always created exclusively, mode 0600.
  bool useSecureTempFile = true;
  // 0 or -1: entries as the zip library reads them; 1: each file entry holds a raw LZMA2 stream;
  // other values: files are created empty.
  int32_t compressionMode = 0;

 private:
  struct PendingLink {
    std::string target;
    std::string entryName;
    uint64_t mode = 0;
    std::string destination;
    std::vector<std::string> components;  // the link's path below the destination
  };
  // Where the data of a file entry goes.
  enum class FileKind { kNormal, kMacMetadata, kMacOther };
  struct PendingFolderMode {
    std::string destination;
    std::vector<std::string> components;
    mode_t mode = 0;
  };
  struct EntryTarget {
    UnzipCentralRecord record;
    std::string entryName;
    std::string targetPath;
    std::string destination;
    std::vector<std::string> components;
    uint64_t mode = 0;
  };

  void Log(tarvo::LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int32_t Notify(int32_t type, uint64_t bytes, const std::string& entryName,
                 const std::string& targetPath, bool isFolder);
  void CloseArchive();

  bool ReadCurrentEntry(UnzipEntryInfo& info, UnzipCentralRecord& record);
  bool OpenDestination(const std::string& destination);
  void ForgetDestination();

  bool ExtractLink(const EntryTarget& target);
  bool ExtractFolder(const EntryTarget& target);
  bool ExtractFile(const EntryTarget& target, FileKind kind, bool bigBuffer);
  bool OpenOutput(UnzipOutputFile& output, const EntryTarget& target, int folderFd);
  // Opens the entry's data for reading; logs why when it cannot.
  bool OpenEntry(const EntryTarget& target);
  bool WriteEntryData(UnzipOutputFile& output, const EntryTarget& target, bool bigBuffer);
  bool CopyEntryData(UnzipOutputFile& output, const EntryTarget& target, bool bigBuffer);
  bool DecodeLzma2EntryData(UnzipOutputFile& output, const EntryTarget& target);
  bool ApplyMacMetadata(const UnzipOutputFile& metadata, const EntryTarget& target);
  bool CreateLinks(bool sendEvents);
  bool PlaceLink(int folderFd, const std::string& target, const char* leaf);
  void ApplyFolderModes();
  mode_t DefaultFileMode();

  // The folder `components[0..count)` below the open destination, from the descriptors kept for
  // this extraction or opened (and created when `create` is set) without following links. The
  // descriptor stays the handler's; -1 with errno set on failure.
  int DestinationFolder(const std::vector<std::string>& components, size_t count, bool create);
  // Opens the folder `components[0..count)` below `root`, whose descriptor it takes, without
  // following links, creating missing ones when `create` is set; invalid on failure (errno set).
  ScopedFd OpenFolder(ScopedFd rootFd, const std::string& root,
                      const std::vector<std::string>& components, size_t count, bool create);
  bool MakeFolder(int parentFd, const char* name, const std::string& path);
  void PauseBeforeRetry();

  void* archive_ = nullptr;
  UnzipDirectoryReader directory_;
  UnzipProgressEvent event_;
  UnzipProgressCallback callback_;
  std::unique_ptr<unsigned char[]> copyBuffer_;
  std::map<std::string, PendingLink> pendingLinks_;
  std::map<std::string, PendingFolderMode> pendingFolderModes_;  // by target path
  UnzipEntryReader entryReader_;
  // The destination and the folders below it (by relative path) stay open for the extraction.
  std::string destinationPath_;
  ScopedFd destination_;
  std::map<std::string, ScopedFd> folders_;
  std::optional<mode_t> umask_;  // read once: reading it costs a file read
  std::function<void(std::chrono::milliseconds)> retryPause_;
  std::mt19937_64 tempNames_;
};

#endif  // FOUNDATION_ARCHIVE_UNZIP_HANDLER_H_
