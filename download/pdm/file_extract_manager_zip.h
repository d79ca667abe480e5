#ifndef DOWNLOAD_PDM_FILE_EXTRACT_MANAGER_ZIP_H_
#define DOWNLOAD_PDM_FILE_EXTRACT_MANAGER_ZIP_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/pdm/file_extract_manager.h"
#include "download/pdm/file_extract_segments.h"
#include "foundation/logging/log_level.h"

namespace tarvo {
class Logger;
}
class UnzipDirectoryReader;
class UnzipHandler;
struct UnzipProgressEvent;

namespace zelvo::PackageDownloadManager {

// What the extraction reads from its package download when it starts.
struct FileExtractSettings {
  std::string extractionFolder;
  uint64_t totalSize = 0;    // bytes of the whole file
  uint64_t segmentSize = 0;  // bytes per segment, as the download numbers its segments
  int32_t extractionOption = -1;
};

// One file or link entry of the archive, waiting for its bytes.
struct LocalFileInfo {
  uint64_t directoryPosition = 0;
  uint64_t entryNumber = 0;
  int64_t lastSegment = 0;  // the segment of the entry's last byte, once endKnown
  bool extracted = false;
  bool queued = false;
  uint64_t headerOffset = 0;
  uint64_t compressedSize = 0;
  bool hasDescriptor = false;  // a data descriptor follows the data
  bool zip64 = false;
  bool endKnown = false;  // the local header has been read
};

// The entries whose local headers begin in one segment.
struct EntryGroup {
  bool done = false;
  std::vector<std::unique_ptr<LocalFileInfo>> entries;
};

// Unpacks a zip file while its segments are still being written into the
// pre-sized temporary file: a coordinator thread opens the archive once its end
// has landed, lists the entries once the central directory is complete, and
// hands each entry to one of three helper threads as soon as every byte of it
// (local header, name, extra field, data, data descriptor) is on disk. Folders
// are made, and AppleDouble metadata and symbolic links are written, by the
// coordinator through the same checks as a whole-archive extraction: links from
// every helper are made as one set once all helpers have ended. Thread safety:
// setup, start and stop from the owner's thread; markSegmentDownloaded from any
// thread; state and extractedBytes from any thread.
class ZipFileExtractManager final : public FileExtractManager {
 public:
  using SettingsSource = std::function<FileExtractSettings()>;

  // `settings` is asked once per start, on the caller's thread. The manager's own lines go to
  // the package download manager's log; `unzipLogger` (may be null) takes the zip handlers'.
  // `segments` absent: a set of the manager's own, fed by markSegmentDownloaded.
  explicit ZipFileExtractManager(SettingsSource settings, tarvo::Logger* unzipLogger = nullptr,
                                 std::unique_ptr<SegmentAvailability> segments = nullptr);
  ZipFileExtractManager(const ZipFileExtractManager&) = delete;
  ZipFileExtractManager& operator=(const ZipFileExtractManager&) = delete;
  ~ZipFileExtractManager() override;

  // Ends a run still going, then forgets everything of it.
  void setup(const std::string& sourceUrl, const std::string& targetFolder,
             const std::string& targetFileName) override;
  // False when the coordinator could not be started or already ran since setup.
  bool start() override;
  void markSegmentDownloaded(int32_t segmentIndex) override;
  // Every thread ends at its next check; an outcome already reached is kept.
  void stop() override;
  int32_t state() const override { return state_.load(); }
  uint64_t extractedBytes() const override { return extractedBytes_.load(); }

  // Replaces the pause before an entry's second attempt; set before start.
  void setRetryPause(std::function<void(std::chrono::milliseconds)> pause);

  // The archive being extracted: the target file's name followed by
  // ".qrmdownload".
  std::string archivePath() const;

 private:
  class EntryQueue;

  void coordinate();
  bool openWhenPresent(UnzipDirectoryReader& directory);
  bool buildEntryList(UnzipHandler& handler, const UnzipDirectoryReader& directory);
  void dispatch(UnzipHandler& handler, const UnzipDirectoryReader& directory);
  bool dispatchPass(const UnzipDirectoryReader& directory, EntryQueue* queues);
  bool extractMetadata(UnzipHandler& handler, const UnzipDirectoryReader& directory);
  void help(UnzipHandler* handler, EntryQueue* queue);
  bool extractEntry(UnzipHandler& handler, LocalFileInfo& entry);
  bool entryOnDisk(LocalFileInfo& entry, const UnzipDirectoryReader& directory);
  // Waits for `ready` between segment arrivals; false once the run stops or
  // fails.
  bool waitUntil(const std::function<bool()>& ready);
  // As waitUntil; once every segment is on disk, an entry still not ready never will be: that
  // fails the run.
  bool waitForEntries(const std::function<bool()>& ready);
  // The first entry not yet handed to a helper, for the log.
  const LocalFileInfo* firstWaiting() const;
  bool stopping() const;
  void fail();
  int64_t segmentOf(uint64_t offset) const;
  static int32_t countBytes(UnzipProgressEvent* event);

  static void log(tarvo::LogLevel level, const char* format, ...)
      __attribute__((format(printf, 2, 3)));

  const SettingsSource settings_;
  tarvo::Logger* const unzipLogger_;
  std::unique_ptr<SegmentAvailability> segments_;
  std::atomic<int32_t> state_{EXTRACT_IDLE};
  std::atomic<uint64_t> extractedBytes_{0};
  std::string sourceUrl_;
  std::string targetFolder_;
  std::string targetFileName_;
  std::thread coordinator_;
  std::function<void(std::chrono::milliseconds)> retryPause_;

  // Set by start; then the coordinator's alone while it runs.
  FileExtractSettings run_;
  int64_t lastSegment_ = 0;
  uint64_t directoryStart_ = 0;
  std::map<int64_t, EntryGroup> groups_;
  std::vector<std::unique_ptr<LocalFileInfo>> metadata_;  // "__MACOSX/" entries, written last
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_FILE_EXTRACT_MANAGER_ZIP_H_
