/*
 * Unpacks a zip archive while its download is still filling the file. The coordinator thread waits
 * for the archive's tail, then for its central directory, sorts the entries into groups by the
 * segment their local header starts in, and passes each file entry through a queue to a helper
 * once its bytes have landed. The set of landed segments paces these waits, and one atomic state
 * ends them: the first move out of running decides the outcome. A run needs setup() and then
 * start(); metadata and links wait until the helpers are joined.
 */
#include "download/pdm/file_extract_manager_zip.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <optional>

#include "download/pdm/pdm_log.h"
#include "foundation/archive/unzip_directory.h"
#include "foundation/archive/unzip_handler.h"
#include "foundation/archive/unzip_types.h"
#include "foundation/files/file_utils.h"

namespace zelvo::PackageDownloadManager {

namespace {

// Sizes the queues and handlers too; an entry's number modulo this picks its helper, so entry 7
// goes to helper 1.
constexpr int kHelperCount = 3;
// Bounds one wait for a segment, because fail() wakes nobody: the coordinator sees a helper's
// failure when the wait returns.
constexpr std::chrono::milliseconds kArrivalPoll{100};
// Bounds one wait on a queue, because neither stop() nor fail() notifies the queues.
constexpr std::chrono::milliseconds kIdleHelperPoll{10};
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr uint64_t kLocalHeaderSize = 30;
// The end record with the longest comment, the zip64 locator and the zip64 end
// record.
constexpr uint64_t kEndRecordsSpan = 22 + 0xffff + 20 + 56;
constexpr uint64_t kDescriptorSize = 16;       // signature, checksum, two 32-bit sizes
constexpr uint64_t kZip64DescriptorSize = 24;  // signature, checksum, two 64-bit sizes
// A 32-bit size field holding this value means that the real size is in the zip64 extra field.
constexpr uint64_t kZip64Marker32 = 0xffffffff;
constexpr uint16_t kDescriptorFlag = 0x0008;
constexpr uint64_t kFileTypeMask = 0xF000;
constexpr uint64_t kSymbolicLinkType = 0xA000;
constexpr char kMacMetadataFolder[] = "__MACOSX/";
constexpr char kComponent[] = "FileExtractManager";

}  // namespace

// First in, first out; a null entry tells the helper to end.
class ZipFileExtractManager::EntryQueue {
 public:
  void push(LocalFileInfo* entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(entry);
    }
    // Each queue has a single consumer, so waking one thread is enough.
    ready_.notify_one();
  }

  // Nothing when the queue stayed empty for `limit`.
  std::optional<LocalFileInfo*> pop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and an entry pushed before the wait began. A timeout
    // gives nullopt, which is not the same as an optional holding the null end mark.
    if (!ready_.wait_for(lock, limit, [&] { return !entries_.empty(); })) return std::nullopt;
    LocalFileInfo* entry = entries_.front();
    entries_.pop_front();
    return entry;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<LocalFileInfo*> entries_;
};

ZipFileExtractManager::ZipFileExtractManager(SettingsSource settings, tarvo::Logger* unzipLogger,
                                             std::unique_ptr<SegmentAvailability> segments)
    : settings_(std::move(settings)),
      unzipLogger_(unzipLogger),
      segments_(segments ? std::move(segments) : std::make_unique<DownloadedSegmentSet>()),
      retryPause_([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {}

void ZipFileExtractManager::setRetryPause(std::function<void(std::chrono::milliseconds)> pause) {
  // Helpers read this member without a lock, so replacing it during a run would be a data race.
  retryPause_ = std::move(pause);
}

ZipFileExtractManager::~ZipFileExtractManager() {
  // Destroying a joinable std::thread terminates the process. The coordinator joins its helpers
  // itself, so joining it is enough.
  stop();
  if (coordinator_.joinable()) coordinator_.join();
}

void ZipFileExtractManager::log(tarvo::LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PdmLoggerHolder::instance().write(level, level >= tarvo::kLogLevelWarn ? kComponent : "", format,
                                    args);
  va_end(args);
}

void ZipFileExtractManager::setup(const std::string& sourceUrl, const std::string& targetFolder,
                                  const std::string& targetFileName) {
  // The old run must have ended before anything is cleared: its helpers hold raw pointers to
  // entries that groups_ owns.
  stop();
  if (coordinator_.joinable()) coordinator_.join();
  segments_->reset();
  groups_.clear();
  metadata_.clear();
  state_ = EXTRACT_IDLE;
  extractedBytes_ = 0;
  sourceUrl_ = sourceUrl;
  targetFolder_ = targetFolder;
  targetFileName_ = targetFileName;
}

bool ZipFileExtractManager::start() {
  // A coordinator that has finished but is not joined is still joinable, so a second run needs
  // setup() first; the state test catches a stop() that came before start().
  if (coordinator_.joinable() || state_ != EXTRACT_IDLE) return false;
  // Written before the thread exists, so the coordinator and its helpers can read it without a
  // lock.
  run_ = settings_();
  try {
    coordinator_ = std::thread(&ZipFileExtractManager::coordinate, this);
  } catch (const std::system_error&) {
    log(tarvo::kLogLevelError, "Failed to start the overlapped extraction thread");
    return false;
  }
  return true;
}

void ZipFileExtractManager::markSegmentDownloaded(int32_t segmentIndex) {
  // Call this after the segment's bytes are in the file: the waits trust this set, and a helper
  // may read the bytes at once.
  segments_->add(segmentIndex);
}

void ZipFileExtractManager::stop() {
  // A failed exchange reloads `current`, so the loop goes round again after a spurious failure or
  // a move from idle to running, and ends if an outcome was reached meanwhile.
  for (int32_t current = state_.load(); current == EXTRACT_IDLE || current == EXTRACT_RUNNING;) {
    if (state_.compare_exchange_weak(current, EXTRACT_STOP_REQUESTED)) break;
  }
  segments_->interrupt();
}

std::string ZipFileExtractManager::archivePath() const {
  std::string path = targetFolder_;
  FileUtils::AppendPathComponent(path, targetFileName_ + ".qrmdownload");
  return path;
}

bool ZipFileExtractManager::stopping() const {
  const int32_t current = state_.load();
  return current == EXTRACT_STOP_REQUESTED || current == EXTRACT_FAILED;
}

void ZipFileExtractManager::fail() {
  // Only a running extraction can fail, so an error met while winding down does not replace a stop
  // request.
  int32_t running = EXTRACT_RUNNING;
  state_.compare_exchange_strong(running, EXTRACT_FAILED);
}

int64_t ZipFileExtractManager::segmentOf(uint64_t offset) const {
  // With 4096-byte segments, offset 4095 lies in segment 0 and offset 4096 in segment 1. The
  // coordinator rejects a segment size of zero before the first call.
  return static_cast<int64_t>(offset / run_.segmentSize);
}

bool ZipFileExtractManager::waitUntil(const std::function<bool()>& ready) {
  for (;;) {
    if (stopping()) return false;
    // Taken before the check, so that a segment landing while ready() runs is still new to the
    // wait below.
    const uint64_t seen = segments_->count();
    // The run may have been stopped or have failed while ready() was at work, so success is
    // reported only if it still goes on.
    if (ready()) return !stopping();
    segments_->waitForArrival(seen, kArrivalPoll);
  }
}

bool ZipFileExtractManager::waitForEntries(const std::function<bool()>& ready) {
  return waitUntil([&] {
    // Sampled before ready(): asked afterwards, it could count a last segment that landed after
    // ready() had looked, and fail a run whose entries had just become complete.
    const bool complete = segments_->contains(0, lastSegment_);
    if (ready()) return true;
    if (complete) {
      const LocalFileInfo* waiting = firstWaiting();
      log(tarvo::kLogLevelError,
          "Every segment of the zip file is on disk, but entry %llu (local header at offset %llu) "
          "is not: it lies past the end of the file",
          static_cast<unsigned long long>(waiting != nullptr ? waiting->entryNumber : 0),
          static_cast<unsigned long long>(waiting != nullptr ? waiting->headerOffset : 0));
      fail();
    }
    return false;
  });
}

const LocalFileInfo* ZipFileExtractManager::firstWaiting() const {
  // Follows the map's order, so the entry named is in the lowest segment that still has one
  // waiting.
  for (const auto& [segment, group] : groups_) {
    for (const auto& entry : group.entries) {
      if (!entry->queued) return entry.get();
    }
  }
  for (const auto& entry : metadata_) {
    if (!entry->queued) return entry.get();
  }
  return nullptr;
}

void ZipFileExtractManager::coordinate() {
  log(tarvo::kLogLevelDebug, "Starting the overlapped extraction.");
  int32_t idle = EXTRACT_IDLE;
  // Fails when stop() came between start() and this point; the stop request then stands and
  // nothing is opened.
  if (!state_.compare_exchange_strong(idle, EXTRACT_RUNNING)) return;
  // Also guards the arithmetic below: a zero segment size would divide by zero, and a zero total
  // would wrap around in totalSize - 1.
  if (run_.segmentSize == 0 || run_.totalSize == 0 || run_.extractionFolder.empty()) {
    log(tarvo::kLogLevelError, "Nothing to extract: size %llu, segment size %llu, folder '%s'",
        static_cast<unsigned long long>(run_.totalSize),
        static_cast<unsigned long long>(run_.segmentSize), run_.extractionFolder.c_str());
    fail();
    return;
  }
  lastSegment_ = segmentOf(run_.totalSize - 1);

  UnzipDirectoryReader directory;
  if (!openWhenPresent(directory)) return;
  log(tarvo::kLogLevelDebug, "zip central directory marker is downloaded.");

  directoryStart_ = directory.centralDirectoryFileOffset();
  if (!waitUntil([&] { return segments_->contains(segmentOf(directoryStart_), lastSegment_); })) {
    return;
  }
  log(tarvo::kLogLevelDebug, "zip central directory and filelist are downloaded ");

  UnzipHandler handler;
  handler.logger = unzipLogger_;
  handler.compressionMode = run_.extractionOption;
  if (!handler.Open(archivePath().c_str()) || !buildEntryList(handler, directory)) {
    fail();
    return;
  }
  log(tarvo::kLogLevelDebug, "zip file list is populated");
  dispatch(handler, directory);
  handler.Close();
}

// The end records lie in the file's tail; a complete file whose tail still
// reads as no archive is no archive.
bool ZipFileExtractManager::openWhenPresent(UnzipDirectoryReader& directory) {
  // The inner min keeps a file shorter than the span from wrapping below zero. The span is 65633
  // bytes, so a file of 100000 bytes in 4096-byte segments needs segments 8 (offset 34367) to 24.
  int64_t tailFirst = segmentOf(run_.totalSize - std::min(run_.totalSize, kEndRecordsSpan));
  if (lastSegment_ > 0) tailFirst = std::min(tailFirst, lastSegment_ - 1);
  const std::string path = archivePath();
  return waitUntil([&] {
    if (!segments_->contains(tailFirst, lastSegment_)) return false;
    std::string error;
    if (directory.Open(path, error)) return true;
    if (segments_->contains(0, lastSegment_)) {
      log(tarvo::kLogLevelError, "Failed to open the zip file %s: %s", path.c_str(), error.c_str());
      fail();
    }
    return false;
  });
}

bool ZipFileExtractManager::buildEntryList(UnzipHandler& handler,
                                           const UnzipDirectoryReader& directory) {
  if (directory.entryCount() == 0 || !handler.GoToFirstFileWithExtension("")) {
    log(tarvo::kLogLevelError, "The zip file %s holds no entries", archivePath().c_str());
    return false;
  }
  uint64_t listed = 0;
  do {
    if (stopping()) return false;
    // Counted before the entry is read, so the number logged on failure starts at 1 and names the
    // entry that failed.
    ++listed;
    UnzipEntryInfo info;
    uint64_t position = 0;
    uint64_t number = 0;
    if (!handler.GetCurrentFileInfo(info) || !handler.GetFilePosition(position, number)) {
      log(tarvo::kLogLevelError, "Failed to read entry %llu of the zip file",
          static_cast<unsigned long long>(listed));
      return false;
    }
    // A mode of 0120777 is 0xA1FF and masks to 0xA000, a link; a folder's 040755 is 0x41ED and
    // masks to 0x4000. A link flagged as a folder is queued like a file.
    const bool isLink = (info.unixMode & kFileTypeMask) == kSymbolicLinkType;
    if (info.isFolder && !isLink) {
      // The handler checks the name before it makes anything and sets the mode
      // last.
      if (!handler.ExtractCurrentFile(run_.extractionFolder.c_str(), false, -1, false)) {
        log(tarvo::kLogLevelError, "Failed to make the folder of entry '%s'", info.name.c_str());
        return false;
      }
      // In a do-while loop, continue jumps to the condition, so the walk still moves on to the
      // next entry.
      continue;
    }
    auto entry = std::make_unique<LocalFileInfo>();
    // Position and number let a helper's own handler jump to the entry without walking the
    // directory.
    entry->directoryPosition = position;
    entry->entryNumber = number;
    entry->headerOffset = info.localHeaderOffset;
    entry->compressedSize = info.compressedSize;
    entry->hasDescriptor = (info.flag & kDescriptorFlag) != 0;
    // Decides the length of the descriptor in entryOnDisk; one large size, packed or unpacked, is
    // enough.
    entry->zip64 = info.compressedSize >= kZip64Marker32 || info.uncompressedSize >= kZip64Marker32;
    if (info.name.rfind(kMacMetadataFolder, 0) == 0) {
      metadata_.push_back(std::move(entry));
    } else {
      groups_[segmentOf(info.localHeaderOffset)].entries.push_back(std::move(entry));
    }
  } while (handler.GoToNextFileWithExtension(""));
  // A broken record ends the walk early: that is no end of the list.
  if (listed != directory.entryCount()) {
    log(tarvo::kLogLevelError, "The zip file lists %llu entries, but %llu could be read",
        static_cast<unsigned long long>(directory.entryCount()),
        static_cast<unsigned long long>(listed));
    return false;
  }
  return true;
}

// The entry's last byte is known only once its local header is there: the local
// name and extra field may differ in length from the central record's.
bool ZipFileExtractManager::entryOnDisk(LocalFileInfo& entry,
                                        const UnzipDirectoryReader& directory) {
  const int64_t first = segmentOf(entry.headerOffset);
  if (!entry.endKnown) {
    // The fixed header itself may cross a boundary: with 4096-byte segments, one at offset 4080
    // ends at 4109 and needs segments 0 and 1.
    if (!segments_->contains(first, segmentOf(entry.headerOffset + kLocalHeaderSize - 1))) {
      return false;
    }
    UnzipCentralRecord record;
    record.localHeaderOffset = entry.headerOffset;
    record.compressedSize = entry.compressedSize;
    uint64_t dataAt = 0;
    uint64_t end = entry.headerOffset + kLocalHeaderSize;
    // A header that cannot be read is the helper's to report when it extracts
    // the entry.
    if (directory.DataOffset(record, dataAt, nullptr)) {
      end = dataAt + entry.compressedSize;
      if (entry.hasDescriptor) {
        // The descriptor's signature is optional in the format, so the sum may run 4 bytes too
        // far; the entry cannot reach past the start of the central directory.
        end =
            std::min(end + (entry.zip64 ? kZip64DescriptorSize : kDescriptorSize), directoryStart_);
      }
    }
    // `end` is one past the last byte: an entry ending at 8192 has its last byte in segment 1, not
    // 2.
    entry.lastSegment = segmentOf(end - 1);
    entry.endKnown = true;
  }
  return segments_->contains(first, entry.lastSegment);
}

bool ZipFileExtractManager::dispatchPass(const UnzipDirectoryReader& directory,
                                         EntryQueue* queues) {
  bool allQueued = true;
  for (auto& [segment, group] : groups_) {
    if (group.done) continue;
    if (!segments_->contains(segment, segment)) {
      allQueued = false;
      continue;
    }
    // Assumed done until an entry proves otherwise; a group left open is visited again on the next
    // pass, where entries already queued are skipped.
    group.done = true;
    for (auto& entry : group.entries) {
      if (entry->queued) continue;
      if (!entryOnDisk(*entry, directory)) {
        group.done = false;
        continue;
      }
      // Set before the push, because from then on the entry is in the helper's hands.
      entry->queued = true;
      queues[entry->entryNumber % kHelperCount].push(entry.get());
    }
    allQueued = allQueued && group.done;
  }
  return allQueued;
}

void ZipFileExtractManager::dispatch(UnzipHandler& handler, const UnzipDirectoryReader& directory) {
  EntryQueue queues[kHelperCount];
  std::unique_ptr<UnzipHandler> helperHandlers[kHelperCount];
  std::vector<std::thread> helpers;
  for (int i = 0; i < kHelperCount; ++i) {
    // Each helper needs its own handler, since the current entry is part of a handler's state: one
    // thread's jump would move another's.
    helperHandlers[i] = std::make_unique<UnzipHandler>();
    helperHandlers[i]->logger = unzipLogger_;
    helperHandlers[i]->compressionMode = run_.extractionOption;
    helpers.emplace_back(&ZipFileExtractManager::help, this, helperHandlers[i].get(), &queues[i]);
  }
  // The result is not needed: the helpers must be ended and joined either way, and the state tells
  // the outcomes apart afterwards.
  waitForEntries([&] { return dispatchPass(directory, queues); });
  log(tarvo::kLogLevelDebug, "All are added and waiting for helper threads to complete");
  for (int i = 0; i < kHelperCount; ++i) {
    // The queue is first in, first out, so a helper reaches this mark after the entries before it,
    // unless the run is stopping.
    queues[i].push(nullptr);
    helpers[i].join();
  }
  log(tarvo::kLogLevelDebug, "All helper threads have completed");

  // Links are checked as one set: two made by different helpers may combine
  // into an escape.
  for (auto& helper : helperHandlers) handler.AdoptPendingFrom(*helper);
  if (state_ == EXTRACT_FAILED) return;
  if (state_ == EXTRACT_RUNNING && !extractMetadata(handler, directory)) {
    fail();
    return;
  }
  if (!handler.CreatePendingSymlinks()) {
    log(tarvo::kLogLevelError, "A symbolic link of the zip file was refused");
    fail();
    return;
  }
  // Leaves a stop request that arrived during the last steps in place.
  int32_t running = EXTRACT_RUNNING;
  state_.compare_exchange_strong(running, EXTRACT_COMPLETED);
}

// AppleDouble files go onto the files they belong to, so they wait for every
// other entry.
bool ZipFileExtractManager::extractMetadata(UnzipHandler& handler,
                                            const UnzipDirectoryReader& directory) {
  handler.SetCallback(&ZipFileExtractManager::countBytes, this);
  for (auto& entry : metadata_) {
    if (!waitForEntries([&] { return entryOnDisk(*entry, directory); })) return false;
    // No queue is involved here, but firstWaiting() would otherwise name this entry as the one
    // still missing.
    entry->queued = true;
    if (!extractEntry(handler, *entry)) return false;
  }
  return true;
}

int32_t ZipFileExtractManager::countBytes(UnzipProgressEvent* event) {
  if (event->type == kUnzipEventData) {
    // Several helpers report at once through this static callback, hence the atomic counter.
    static_cast<ZipFileExtractManager*>(event->userData)->extractedBytes_ += event->bytes;
  }
  return 0;
}

bool ZipFileExtractManager::extractEntry(UnzipHandler& handler, LocalFileInfo& entry) {
  const char* folder = run_.extractionFolder.c_str();
  entry.extracted = handler.GoToFilePosition(entry.directoryPosition, entry.entryNumber) &&
                    handler.ExtractCurrentFile(folder, false, -1, true);
  if (entry.extracted) return true;
  retryPause_(kRetryPause);
  log(tarvo::kLogLevelWarn,
      "Error in extracting file position %lu numfile %lu with end segment %lu "
      "(retrying)",
      static_cast<unsigned long>(entry.directoryPosition),
      static_cast<unsigned long>(entry.entryNumber), static_cast<unsigned long>(entry.lastSegment));
  // Jumps to the entry again, because the first attempt may have left the handler anywhere.
  entry.extracted = handler.GoToFilePosition(entry.directoryPosition, entry.entryNumber) &&
                    handler.ExtractCurrentFile(folder, false, -1, true);
  if (entry.extracted) return true;
  log(tarvo::kLogLevelError,
      "Error in extracting file position %lu numfile %lu with end segment %lu",
      static_cast<unsigned long>(entry.directoryPosition),
      static_cast<unsigned long>(entry.entryNumber), static_cast<unsigned long>(entry.lastSegment));
  return false;
}

void ZipFileExtractManager::help(UnzipHandler* handler, EntryQueue* queue) {
  const std::string path = archivePath();
  log(tarvo::kLogLevelDebug, "Starting helper thread function for unzipping %s at %s", path.c_str(),
      run_.extractionFolder.c_str());
  handler->SetCallback(&ZipFileExtractManager::countBytes, this);
  if (!handler->Open(path.c_str())) {
    // The queue of a helper that ends here is no longer read; the failed state makes the
    // coordinator give up its wait.
    fail();
    log(tarvo::kLogLevelError, "failed to open zip file %s in seperate thread", path.c_str());
    return;
  }
  while (!stopping()) {
    const std::optional<LocalFileInfo*> entry = queue->pop(kIdleHelperPoll);
    // Nothing came in time, so go back and look at the state again.
    if (!entry) continue;
    if (*entry == nullptr) break;
    if (!extractEntry(*handler, **entry)) {
      fail();
      break;
    }
  }
  // The handler keeps its deferred links for the coordinator.
  handler->Close();
  log(tarvo::kLogLevelDebug, "Ending helper thread function for unzipping");
}

}  // namespace zelvo::PackageDownloadManager
