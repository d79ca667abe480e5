/*
 * Keeps the state that the jobs of one download share and carries the download from set-up to its
 * final file. init copies the session; initializeFileDownload then settles size, part and resume
 * decision and prepares the files, after which planFresh or planResume cuts the part into segments
 * and queues a job for each one still to be fetched. Jobs come back here for buffers, error
 * verdicts, activity times and events. Finishing renames or unzips the temporary file, and close
 * stops the flusher before it lets go of the file, jobs and segments. Separate locks guard the
 * errors, the error record, the intercepts and the spare buffers.
 */
#include "download/engine/download_global_data.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <memory>
#include <thread>
#include <vector>

#include "download/engine/download_job.h"
#include "download/engine/engine_file_utils.h"
#include "download/engine/engine_log.h"
#include "download/engine/engine_os_error.h"
#include "download/engine/file_serializer_job.h"
#include "download/engine/http_communicator.h"
#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"

namespace dle {
namespace {

// The size probe gives up at whichever limit it meets first, the number of attempts or the elapsed
// time.
constexpr int kSizeProbeAttempts = 5;
constexpr std::chrono::seconds kSizeProbeTimeLimit{121};
constexpr int kCreateAttempts = 3;
constexpr int kExtendAttempts = 4;
// Number of full segments at the end of the part that planFresh moves to the front of the queue
// for overlapped extraction.
constexpr uint64_t kOverlappedTailSegments = 5;

std::string Decimal(uint64_t value) {
  std::string text;
  formatNumber(value, text);
  return text;
}

// Empty text equals no number, not even 0. ResumeHeadersMatch relies on this: a header that is
// absent reaches it as an empty string and so counts as a mismatch.
bool NumberEquals(const std::string& text, uint64_t value) {
  uint64_t parsed = 0;
  return parseDigits(text, text.size(), parsed) && !text.empty() && parsed == value;
}

}  // namespace

DownloadGlobalData::DownloadGlobalData(const EngineTimings& engineTimings)
    : outputFile(engineTimings),
      resumeFile(engineTimings),
      resumeFlusher(outputFile, resumeFile, engineTimings.resumeFlushInterval),
      timings(engineTimings),
      retryPolicy_(engineTimings) {}

DownloadGlobalData::~DownloadGlobalData() {
  close();
}

// On refusal the record gets a new code and message but keeps its earlier extendedCode, and
// initialised_ is not set, so initializeFileDownload will refuse too. On success proxyHolder
// points into this object's own workingPreferences, so the holder must not be used after this
// object is gone.
bool DownloadGlobalData::init(const DownloadSession& session) {
  if (!initFromSession(workingPreferences, session)) {
    setErrorRecord(ERROR_INVALID_CONFIGURATION,
                   "Input parameter structure contains invalid values as preference",
                   copyErrorRecord().extendedCode, true);
    EngineLog(50, "failed to init the pref of VEM");
    return false;
  }
  proxyHolder.preferences = &workingPreferences;
  proxyHolder.manager = std::make_unique<ProxyManager>();
  initialised_ = true;
  return true;
}

// The order matters. The flusher works on outputFile and resumeFile, so it stops before the handle
// closes. Jobs were given raw segment pointers, so clear() comes before the segments are freed.
// The in-use count is then reset by hand, because the buffers went with their segments and not
// through releaseBuffer. The destructor calls this again even after an explicit close.
bool DownloadGlobalData::close() {
  resumeFlusher.stop();
  outputFile.closeFileHandle();
  clear();
  segmentPool.freeAllSegments();
  buffersInUse_ = 0;
  {
    std::lock_guard<std::mutex> guard(spareLock_);
    spareBuffers_.clear();
  }
  initialised_ = false;
  return true;
}

// Folder and name are joined without a separator, so targetFolderPath must already end in one, or
// be empty. The same holds for finalPath.
std::string DownloadGlobalData::temporaryPath() const {
  return workingPreferences.targetFolderPath + workingPreferences.temporaryFileName;
}

std::string DownloadGlobalData::resumePath() const {
  return temporaryPath() + kResumeFileSuffix;
}

std::string DownloadGlobalData::finalPath() const {
  return workingPreferences.targetFolderPath + workingPreferences.fileName;
}

// Uses the clock supplied in the timings and cuts to whole seconds, so two moments within the same
// second compare equal.
int64_t DownloadGlobalData::nowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(timings.now().time_since_epoch())
      .count();
}

// ---- Errors ----

void DownloadGlobalData::addErrorReport(const TransferError& error) {
  std::lock_guard<EngineMutex> guard(errorLock_);
  errorList_[error.type].push_back(error);
}

// Takes one whole group, the first in errorList_, and erases it under the same lock, so no report
// is handed out twice. With nothing waiting the result is empty and type keeps the caller's value.
std::vector<TransferError> DownloadGlobalData::takeLowestErrorReports(int32_t& type) {
  std::lock_guard<EngineMutex> guard(errorLock_);
  std::vector<TransferError> reports;
  if (errorList_.empty()) return reports;
  auto lowest = errorList_.begin();
  type = lowest->first;
  reports.assign(lowest->second.begin(), lowest->second.end());
  errorList_.erase(lowest);
  return reports;
}

void DownloadGlobalData::removeErrorType(int32_t type) {
  std::lock_guard<EngineMutex> guard(errorLock_);
  errorList_.erase(type);
}

// The verdict and the record that explains it are read under one hold of errorLock_, so another
// thread's judgement cannot slip in between. The shared record is written after that lock is
// released, which keeps the two locks from being nested here.
int32_t DownloadGlobalData::judgeError(const TransferError& error) {
  int32_t verdict = 0;
  DleErrorRecord record;
  {
    std::lock_guard<EngineMutex> guard(errorLock_);
    verdict = retryPolicy_.http_backoff_error(error);
    retryPolicy_.copyErrorRecord(record);
  }
  setErrorRecord(record);
  return verdict;
}

void DownloadGlobalData::clearErrorCounters() {
  std::lock_guard<EngineMutex> guard(errorLock_);
  retryPolicy_.clearErrorCounters();
}

// Sets four fields and leaves the rest of the record, such as verdict, as it was. A caller that
// must change those too uses the overload below, which replaces the whole record.
void DownloadGlobalData::setErrorRecord(int32_t code, const std::string& message,
                                        int64_t extendedCode, bool userRetryable) {
  std::lock_guard<std::mutex> guard(errorRecordLock_);
  errorRecord_.code = code;
  errorRecord_.message = message;
  errorRecord_.extendedCode = extendedCode;
  errorRecord_.userRetryable = userRetryable;
}

void DownloadGlobalData::setErrorRecord(const DleErrorRecord& record) {
  std::lock_guard<std::mutex> guard(errorRecordLock_);
  errorRecord_ = record;
}

// Returns a copy, so callers can edit it without the lock; the edits take effect once passed back
// to setErrorRecord.
DleErrorRecord DownloadGlobalData::copyErrorRecord() {
  std::lock_guard<std::mutex> guard(errorRecordLock_);
  return errorRecord_;
}

// ---- Events ----

bool DownloadGlobalData::addIntercept(int32_t eventId, IDleIntercept* intercept) {
  if (intercept == nullptr) {
    setErrorRecord(ERROR_INVALID_CONFIGURATION, "target object is null",
                   copyErrorRecord().extendedCode, true);
    EngineLog(50, "DownloadGlobalData::addDLEIntercept : invalid param. intercept is null");
    return false;
  }
  std::lock_guard<EngineMutex> guard(interceptLock_);
  intercepts_[eventId].push_back(intercept);
  return true;
}

// Calls the sinks of one event in the order they were added and returns the answer of the last one
// called, or 0 if there is none. A -5 ends the round: with answers 3, -5 and 7 the third sink is
// not called and the result is -5. The lock is held during the calls, so a slow sink holds up
// events from other threads.
int32_t DownloadGlobalData::dispatch(uint32_t eventId, const void* data, uint64_t size) {
  std::lock_guard<EngineMutex> guard(interceptLock_);
  auto found = intercepts_.find(static_cast<int32_t>(eventId));
  if (found == intercepts_.end()) return 0;
  int32_t result = 0;
  for (IDleIntercept* sink : found->second) {
    result = sink->onEvent(eventId, data, size);
    if (result == -5) break;
  }
  return result;
}

// Sends a snapshot that lives on this stack frame, so the pointer a sink receives is good only
// until its onEvent returns.
void DownloadGlobalData::raiseProgress() {
  DleProgress progress;
  progress.bytesWritten = bytesWritten;
  progress.reserved = 0;
  progress.state = downloadState;
  dispatch(DLE_EVENT_PROGRESS, &progress, sizeof progress);
}

// ---- Activity ----

void DownloadGlobalData::createActivity(uint32_t threads) {
  activity_.clear();
  // Indexing creates the entry. The methods below only look entries up, so the map keeps its shape
  // while threads report, and an unknown thread number is ignored.
  for (uint32_t index = 0; index < threads; ++index) activity_[index];
}

void DownloadGlobalData::jobStarted(uint32_t thread) {
  auto found = activity_.find(thread);
  if (found == activity_.end()) return;
  found->second.jobStartTime = nowSeconds();
  // Zero stands for no data yet in this job; without the reset, the time left by the thread's
  // previous job would pass for data of the new one.
  found->second.lastDataTime = 0;
  found->second.busy = true;
}

void DownloadGlobalData::jobEnded(uint32_t thread) {
  auto found = activity_.find(thread);
  if (found == activity_.end()) return;
  found->second.jobEndTime = nowSeconds();
  found->second.busy = false;
}

void DownloadGlobalData::dataArrived(uint32_t thread) {
  auto found = activity_.find(thread);
  if (found != activity_.end()) found->second.lastDataTime = nowSeconds();
}

void DownloadGlobalData::bytesHandedOver(uint32_t thread, uint64_t bytes) {
  auto found = activity_.find(thread);
  if (found != activity_.end()) found->second.bytesRead += bytes;
  // Bytes that arrive show the connection works, so the intermittent error count starts again. For
  // a single stream chosen by the client the count is left to build up over the whole transfer.
  if (!clientSingleStream) {
    std::lock_guard<EngineMutex> guard(errorLock_);
    retryPolicy_.resetIntermittentErrors();
  }
}

// ---- Jobs ----

bool DownloadGlobalData::createAndAddDownloadingJob(DownloadSegment* segment, uint64_t index,
                                                    uint64_t done, bool atFront) {
  // Here done is the number of bytes of the segment already held from an earlier run, 0 for a
  // fresh one. On failure the segment stays in the pool; the planning method must free it or have
  // the whole plan discarded.
  if (segment == nullptr) {
    EngineLog(50, "JobPoolContainer::createAndAddDownloadingJob : invalid param");
    return false;
  }
  auto job = std::make_unique<DownloadJob>(static_cast<int32_t>(index));
  if (!job->initialize(this, segment, done)) return false;
  const bool queued = atFront ? enqueueJobAtFront(std::move(job), POOL_DOWNLOAD)
                              : enqueueJob(std::move(job), POOL_DOWNLOAD);
  if (!queued) {
    EngineLog(50, "DownloadGlobalData::createAndAddSerializationJob : failed to create a job");
  }
  return queued;
}

bool DownloadGlobalData::createAndAddSerializationJob(DownloadSegment* segment, uint64_t index,
                                                      uint64_t bufferOffset, uint64_t length,
                                                      uint64_t fileOffset, bool final) {
  if (segment == nullptr) {
    EngineLog(50, "JobPoolContainer::createAndAddSerializationJob : invalid param");
    return false;
  }
  // Writing jobs go to a pool of their own, apart from downloads. The job takes length bytes from
  // bufferOffset in the segment's buffer and puts them at fileOffset in the output file.
  auto job = std::make_unique<FileSerializerJob>(static_cast<int32_t>(index));
  if (!job->initialise(this, segment, fileOffset, length, bufferOffset, final)) return false;
  if (!enqueueJob(std::move(job), POOL_SERIALIZATION)) {
    EngineLog(50, "DownloadGlobalData::createAndAddSerializationJob : failed to create a job");
    return false;
  }
  return true;
}

// ---- Segment buffers ----

bool DownloadGlobalData::acquireBuffer(DownloadSegment& segment, uint64_t size,
                                       const std::function<bool()>& stopping) {
  // Blocks until a buffer may be taken, and gives false if the job is told to stop, the download
  // is ending or the allocation fails. A segment that already has its buffer is not counted twice.
  if (segment.buffer) return true;
  // The floor of one millisecond keeps the wait from becoming a busy loop when the timings set the
  // pause to zero.
  const auto pause = std::max(timings.readPause, std::chrono::milliseconds(1));
  for (;;) {
    uint64_t inUse = buffersInUse_;
    // The place is reserved before memory is taken, so threads racing here cannot pass the limit
    // together. With a limit of 4 and 3 in use, one thread's exchange makes it 4; the other's
    // fails, and on its next round it reads 4 and keeps waiting.
    if (inUse < bufferLimit_ && buffersInUse_.compare_exchange_weak(inUse, inUse + 1)) break;
    if (stopping() || Ending()) return false;
    std::this_thread::sleep_for(pause);
  }
  // Size 0 asks for a buffer of the segment's full length.
  const uint64_t wanted = size == 0 ? segment.length : size;
  {
    std::lock_guard<std::mutex> guard(spareLock_);
    // Spares all have the configured segment size, so just a request of exactly that size can
    // reuse one; a shorter tail segment gets its own allocation.
    if (wanted == workingPreferences.segmentSize && !spareBuffers_.empty()) {
      segment.buffer = std::move(spareBuffers_.back());
      segment.bufferSize = wanted;
      spareBuffers_.pop_back();
      return true;
    }
  }
  if (segment.allocateBuffer(size)) return true;
  // Gives back the place reserved above; otherwise each failed allocation would lower the usable
  // limit for good.
  --buffersInUse_;
  return false;
}

// A download that stops or has failed frees no more buffers for its waiting jobs.
bool DownloadGlobalData::Ending() const {
  // Read once, so that the four comparisons judge the same state even if another thread changes it
  // meanwhile.
  const int32_t state = downloadState;
  return state == DLE_STOPPING || state == DLE_STOPPED || state == DLE_FAILED ||
         state == DLE_FINISH_FAILED;
}

// Unlike acquireBuffer this does not wait, so reloading partial segments may take the count past
// bufferLimit_. Jobs in acquireBuffer then wait until enough buffers have come back.
bool DownloadGlobalData::takeBuffer(DownloadSegment& segment) {
  if (segment.buffer) return true;
  if (!segment.allocateBuffer()) return false;
  ++buffersInUse_;
  return true;
}

// A full-size buffer is kept as a spare for the next acquireBuffer; another size is given up with
// the segment's own release. The early return keeps a second call from lowering the count twice.
void DownloadGlobalData::releaseBuffer(DownloadSegment& segment) {
  if (!segment.buffer) return;
  if (segment.bufferSize == workingPreferences.segmentSize) {
    std::lock_guard<std::mutex> guard(spareLock_);
    spareBuffers_.push_back(std::move(segment.buffer));
  }
  segment.releaseBuffer();
  --buffersInUse_;
}

// ---- Size probe ----

bool DownloadGlobalData::retrieveRemoteFileSize() {
  // One successful probe serves later calls, which also keep the stream mode it found.
  if (remoteSizeKnown_) return true;
  DLEHTTPCommunicator::HttpCommunicator communicator(timings);
  communicator.initialize(&proxyHolder, &workingPreferences);
  const auto start = timings.now();
  for (int attempt = 1;; ++attempt) {
    uint64_t size = 0;
    if (communicator.getRemoteFileSize(size)) {
      remoteFileSize = size;
      break;
    }
    const TransferError error = communicator.getLastError();
    // A verdict other than retry ends the probe at once; judgeError has by then stored the reason
    // in the error record.
    if (judgeError(error) != VERDICT_RETRY) {
      EngineLog(50, "failed to retrieve the server file Size");
      return false;
    }
    EngineLog(40,
              "some intermittent error while fetching remote file size. Retrying now. Error code "
              "is %d and error type is %d",
              static_cast<int>(error.code), error.type);
    std::this_thread::sleep_for(timings.probeRetryPause);
    const auto elapsed = timings.now() - start;
    // Checked after the pause, so the pause counts towards the time limit, and the fifth failed
    // attempt ends the probe even if little time has passed.
    if (attempt >= kSizeProbeAttempts || elapsed >= kSizeProbeTimeLimit) {
      EngineLog(40,
                "Retry Count: %d reached for retriving file size and total time taken in seconds "
                "is %d",
                attempt,
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
      EngineLog(50, "failed to retrieve the server file Size");
      return false;
    }
  }
  std::string etag;
  // A missing tag does not fail the probe. The error is judged just to note it, and the download
  // goes on with an empty tag, for which ResumeHeadersMatch compares the modification date
  // instead.
  if (!communicator.getResponseHeaderValue("ETag", etag)) {
    EngineLog(40, "failed to retrieve the ETAG header from the head request");
    judgeError(communicator.getLastError());
  }
  responseHeaders["ETag"] = etag;
  std::string lastModified;
  communicator.getResponseHeaderValue("Last-Modified", lastModified);
  workingPreferences.remoteVersion = {etag, lastModified, remoteFileSize};
  const std::string text = "The value of ETAG for the file is " + etag;
  dispatch(DLE_EVENT_ETAG, text.data(), text.size());
  remoteSizeKnown_ = true;
  if (remoteFileSize != 0) {
    // Segments need byte ranges, so a server that does not accept them forces the whole file
    // through one stream.
    workingPreferences.singleStreamActive =
        !communicator.checkByteRangeAcceptanceByServer(remoteFileSize, false);
    EngineLog(30,
              "Inside retrieveRemoteFileSize. checkByteRangeAcceptanceByServer is completed . "
              "Setting isSingleStreamFileDownload preference to %d",
              workingPreferences.singleStreamActive ? 1 : 0);
  } else {
    EngineLog(30, "Zero file size obtained from server. Changing to single stream");
    // With no size to divide there are no segments to plan, so one request fetches whatever the
    // server sends.
    workingPreferences.singleStreamActive = true;
  }
  return true;
}

// ---- Set-up ----

bool DownloadGlobalData::checkFilePart() {
  const uint64_t a = workingPreferences.startAddress;
  uint64_t b = workingPreferences.bytesToDownload;
  EngineLog(30, "Validating preference for startAddress=%llu and bytesToDownload=%llu for fileSize=%llu",
            static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
            static_cast<unsigned long long>(remoteFileSize));
  // Two zeros mean the whole file. This is also the way through for a client's single stream,
  // whose size is set to 0 because it was not probed.
  if (a == 0 && b == 0) {
    partStart = 0;
    partLength = remoteFileSize;
    return true;
  }
  if (workingPreferences.singleStreamActive) {
    // Without ranges a part cannot be asked for, but a request that spells out the whole file,
    // start 0 and the exact size, still passes.
    if (a != 0 || b != remoteFileSize) {
      const char* message = "File part download is not supported by the server";
      EngineLog(50, "%s", message);
      setErrorRecord(ERROR_HTTP_BYTE_RANGE_NOT_SUPPORTED, message, 0, true);
      return false;
    }
    partStart = 0;
    partLength = b;
    return true;
  }
  // Zero bytes with a non-zero start means up to the end: start 100 in a file of 1000 gives 900.
  if (b == 0) b = a < remoteFileSize ? remoteFileSize - a : 0;
  // The start is tested first so that the subtraction cannot wrap below zero, and comparing with
  // the remainder avoids the overflow that adding start and length could cause.
  if (a >= remoteFileSize || b > remoteFileSize - a) {
    const char* message = "File Part to be downloaded doesn't falls in the range of File size";
    EngineLog(50, "%s", message);
    setErrorRecord(ERROR_INVALID_CONFIGURATION, message, 0, true);
    return false;
  }
  partStart = a;
  partLength = b;
  return true;
}

// These values identify the download a resume file belongs to. ResumeHeadersMatch looks up the
// same keys, so their spelling, mixed case included, must stay the same in both places and in
// files already on disk.
ResumeHeaders DownloadGlobalData::CurrentResumeHeaders() const {
  auto etag = responseHeaders.find("ETag");
  return {{"ETAG", etag == responseHeaders.end() ? "" : etag->second},
          {"SERVER_PATH", workingPreferences.serverfullpath},
          {"FILE_SIZE", Decimal(remoteFileSize)},
          {"SEGMENT_SIZE", Decimal(workingPreferences.segmentSize)},
          {"DOWNLOAD_START_ADDRESS", Decimal(partStart)},
          {"NO_Of_BYTES_TO_DOWNLOAD", Decimal(partLength)},
          {"LAST_MODIFIED", workingPreferences.remoteVersion.lastModified}};
}

bool DownloadGlobalData::ResumeHeadersMatch(const ResumeHeaders& headers) const {
  const ResumeHeaders current = CurrentResumeHeaders();
  auto value = [&](const char* key) {
    auto found = headers.find(key);
    return found == headers.end() ? std::string() : found->second;
  };
  // Without a strong tag or a date nothing tells the bytes on disk from those of another
  // version: such a download starts again from its first byte.
  const bool versionKnown = !workingPreferences.remoteVersion.validator().empty();
  // A resume file without an ETAG entry is refused, while one with an empty entry can still match.
  // The date decides just when the current tag is empty; with a tag present, a changed date alone
  // does not force a restart.
  if (!versionKnown || headers.find("ETAG") == headers.end() ||
      value("ETAG") != current.at("ETAG") || value("SERVER_PATH") != current.at("SERVER_PATH") ||
      (current.at("ETAG").empty() && value("LAST_MODIFIED") != current.at("LAST_MODIFIED"))) {
    EngineLog(40,
              "Either ETAG value or server URL is changed from the last download. Hence download "
              "will resume from start again");
    return false;
  }
  if (!NumberEquals(value("FILE_SIZE"), remoteFileSize)) {
    EngineLog(40, "File size has changed. Restarting the download");
    return false;
  }
  if (!NumberEquals(value("SEGMENT_SIZE"), workingPreferences.segmentSize)) {
    EngineLog(40, "segment size has changed. Restarting the download");
    return false;
  }
  if (!NumberEquals(value("NO_Of_BYTES_TO_DOWNLOAD"), partLength)) {
    EngineLog(40, "NoOfBytesToDownload has changed. Restarting the download");
    return false;
  }
  if (!NumberEquals(value("DOWNLOAD_START_ADDRESS"), partStart)) {
    EngineLog(40, "start address of downloading has changed now. Restarting the download");
    return false;
  }
  return true;
}

// Resuming needs both the resume file and the temporary file. Each check runs only if the ones
// before it passed, and a resume file that fails one is removed. On true, resumeFile stays open
// for planResume to read the segment progress from it.
bool DownloadGlobalData::DecideResume() {
  if (!workingPreferences.useResumeFile || workingPreferences.singleStreamActive ||
      !FileUtils::PathExists(resumePath()) || !FileUtils::PathExists(temporaryPath())) {
    return false;
  }
  bool usable = true;
  if (!resumeFile.open(resumePath())) {
    EngineLog(40, "failed to init qrmd file in write mode.");
    usable = false;
  }
  if (usable && !resumeFile.isValid()) {
    EngineLog(40, "qrmd file is not valid. And download should begin from beginning.");
    usable = false;
  }
  ResumeHeaders headers;
  if (usable && !resumeFile.readHeaders(headers)) {
    EngineLog(40, "Failed to get the headers from the qrmd file.");
    usable = false;
  }
  if (usable && !ResumeHeadersMatch(headers)) {
    EngineLog(40, "Headers are invalid in QRMD file. The download would resume from start now.");
    usable = false;
  }
  if (!usable) resumeFile.remove();
  return usable;
}

// The last argument is the count of whole segments, for example 4 for 300000 bytes in segments of
// 65536. A failure is logged and not passed on: the download can still finish, but it may have
// nothing to resume from.
void DownloadGlobalData::WriteFreshResumeFile() {
  resumeFile.remove();
  if (!resumeFile.create(resumePath(), CurrentResumeHeaders(),
                         partLength / workingPreferences.segmentSize)) {
    EngineLog(50, "Failed to write the qrmd headers in the file");
  }
}

// Makes the folder, then the temporary file, then gives that file its full length, and last writes
// the resume file. Each step needs the one before. Failures of the first three store a file system
// error for the caller.
bool DownloadGlobalData::PrepareFreshFiles() {
  const std::string folder = workingPreferences.targetFolderPath;
  int errorCode = 0;
  if (!folder.empty() && !folderExists(folder)) {
    if (!createFolder(folder, errorCode)) {
      DleErrorRecord record = copyErrorRecord();
      RetryPolicy::setFileSystemError(errorCode, record, folder);
      setErrorRecord(record);
      EngineLog(50, "failed to create a dir - %s on local disk.", folder.c_str());
      return false;
    }
    // Tells cleanUp that this run made the folder, so that it may remove it; a folder that was
    // there before must stay.
    createdOutputFolder_ = true;
  }
  const std::string path = temporaryPath();
  if (!FileUtils::PathExists(path)) {
    for (int attempt = 1;; ++attempt) {
      // The first try is immediate; the second waits one pause and the third two.
      if (attempt > 1) std::this_thread::sleep_for(timings.fileHandleRetryPause * (attempt - 1));
      if (createLocalFile(path, errorCode)) break;
      EngineLog(50, "Failed to create a file on local disk at %s. Try count: %d.", path.c_str(),
                attempt);
      if (attempt == kCreateAttempts) {
        DleErrorRecord record = copyErrorRecord();
        RetryPolicy::setFileSystemError(errorCode, record, path);
        setErrorRecord(record);
        EngineLog(50, "failed to create a file on local disk at %s.", path.c_str());
        return false;
      }
    }
  }
  for (int attempt = 1;; ++attempt) {
    if (extendFileSize(path, errorCode, partLength)) break;
    // After the fourth failure the file is deleted, so that no temporary file of the wrong length
    // is left for a later run to find. Before that, the waits grow from one pause to three.
    if (attempt == kExtendAttempts) {
      DleErrorRecord record = copyErrorRecord();
      RetryPolicy::setFileSystemError(errorCode, record, path);
      setErrorRecord(record);
      int ignored = 0;
      deleteFile(path, ignored);
      EngineLog(50, "failed to extend the file size of %s upto %llu.", path.c_str(),
                static_cast<unsigned long long>(partLength));
      return false;
    }
    // extendFileSize removes a file it could not size; the next attempt starts from scratch.
    createLocalFile(path, errorCode);
    std::this_thread::sleep_for(timings.fileHandleRetryPause * attempt);
  }
  if (workingPreferences.useResumeFile && !workingPreferences.singleStreamActive) {
    WriteFreshResumeFile();
  }
  return true;
}

// The order of steps carries the data: the probe gives the size, checkFilePart turns it into
// partStart and partLength, and DecideResume compares these with the resume file. Fresh files are
// made only if it says no. init must have succeeded first.
bool DownloadGlobalData::initializeFileDownload() {
  if (!initialised_) {
    EngineLog(50, "DownloadGlobalData::initializeFileDownload : not initialized");
    return false;
  }
  // The client's own choice of a single stream skips the probe, so size and tag stay unknown and
  // checkFilePart accepts only a request for the whole file.
  if (workingPreferences.isSingleStreamFileDownload) {
    clientSingleStream = true;
    remoteFileSize = 0;
    workingPreferences.singleStreamActive = true;
    responseHeaders["ETag"] = "";
    if (workingPreferences.addCompressionHeader && workingPreferences.requestHeaderList) {
      workingPreferences.requestHeaderList->push_back({"Accept-Encoding", "gzip"});
      EngineLog(30, "Preference: Preference is set for adding compression header");
    }
    EngineLog(30, "Preference: Client has set the preference for single stream download");
  } else if (!retrieveRemoteFileSize()) {
    return false;
  }
  if (workingPreferences.noRetryOnSpecificHttpErrors) {
    workingPreferences.noRetryActive = true;
    EngineLog(30, "Preference: Client has set the preference for No Retrial on Specific HTTP Errors");
  }
  // Both 0 and 60 leave retryAfterLimit as it stands; another value replaces it.
  if (workingPreferences.maxRetryAfterValue != 0 && workingPreferences.maxRetryAfterValue != 60) {
    workingPreferences.retryAfterLimit = workingPreferences.maxRetryAfterValue;
    EngineLog(30,
              "Preference: Client has set the preference for Max Retrial Value for Retry-After "
              "header handling. Val = %lu",
              static_cast<unsigned long>(workingPreferences.maxRetryAfterValue));
  }
  if (!checkFilePart()) return false;
  createdOutputFolder_ = false;
  workingPreferences.freshStart = !DecideResume();
  if (workingPreferences.freshStart && !PrepareFreshFiles()) return false;
  // Opened after the steps above because by now the temporary file exists, either kept from an
  // earlier run or newly made.
  if (!outputFile.initFileHandle(temporaryPath())) {
    judgeError(outputFile.getLastError());
    EngineLog(50, "failed to init the file handle for the output file");
    return false;
  }
  if (workingPreferences.useResumeFile && !workingPreferences.singleStreamActive) {
    // Started once both of its files are ready, and just for segmented downloads, since a single
    // stream writes no resume file.
    resumeFlusher.start();
  }
  bytesWritten = 0;
  downloadState = DLE_STOPPED;
  // Errors met during the probe must not use up the retries of the transfer itself.
  clearErrorCounters();
  return true;
}

// ---- Plans ----

int32_t DownloadGlobalData::planSingle() {
  // One segment of length 0 stands for a body whose length is not fixed beforehand. Both planners
  // fall back to it for a single stream or an empty part.
  if (!segmentPool.createPool(1)) return -2;
  DownloadSegment* segment = nullptr;
  if (!segmentPool.createAndGetSegmentFromPool(0, &segment)) {
    EngineLog(50, "failed to create a new segment");
    return -2;
  }
  segment->initialise(0, 0, 0);
  if (!createAndAddDownloadingJob(segment, 0, 0, false)) {
    segmentPool.freeSegmentInPool(0);
    return -2;
  }
  EngineLog(30, "number of segments created %d", 1);
  activeSegments = 1;
  return 0;
}

// Cuts the part into full segments and, if bytes remain, a shorter tail: 300000 bytes at 65536
// give segments 0 to 3 and a tail of 37856 with index 4. Returns 0, or -2 if a segment or job
// could not be made.
int32_t DownloadGlobalData::planFresh() {
  if (workingPreferences.singleStreamActive || partLength == 0) return planSingle();
  const uint64_t size = workingPreferences.segmentSize;
  EngineLog(30, "Segment Size for current session is %d", static_cast<int>(size));
  const uint64_t full = partLength / size;
  const bool overlapped = workingPreferences.overlappedExtraction;
  // One place more than the full segments leaves room for the tail, whose index is full.
  if (!segmentPool.createPool(full + 1)) return -2;
  int32_t result = 0;
  uint64_t created = 0;
  for (uint64_t i = 0; i < full; ++i) {
    DownloadSegment* segment = nullptr;
    if (!segmentPool.createAndGetSegmentFromPool(i, &segment)) {
      EngineLog(50, "failed to create a new segment");
      return -2;
    }
    segment->initialise(partStart + i * size, size, i);
    ++created;
    // For overlapped extraction the last five full segments jump the queue: with 20 of them, 15 to
    // 19 do. Each goes in front of the one before, so the tail, queued last, is fetched first.
    // Adding to i instead of subtracting from full avoids unsigned wrap when there are fewer than
    // five.
    if (!createAndAddDownloadingJob(segment, i, 0, overlapped && i + kOverlappedTailSegments >= full)) {
      segmentPool.freeSegmentInPool(i);
      result = -2;
    }
  }
  if (partLength % size != 0) {
    DownloadSegment* segment = nullptr;
    if (!segmentPool.createAndGetSegmentFromPool(full, &segment)) {
      EngineLog(50, "failed to create the last segment");
      return -2;
    }
    segment->initialise(partStart + full * size, partLength - full * size, full);
    ++created;
    if (!createAndAddDownloadingJob(segment, full, 0, overlapped)) {
      segmentPool.freeSegmentInPool(full);
      result = -2;
    }
  }
  EngineLog(30, "number of segments created %d", static_cast<int>(created));
  activeSegments = created;
  return result;
}

// Brings the bytes saved by an earlier run back into the segment's buffer, so the job can go on
// behind them. The temporary file begins at the part's first byte, hence the subtraction: with
// partStart 1000, a segment starting at 66536 is read at 65536. A short read counts as failure.
bool DownloadGlobalData::ReloadPartialSegment(DownloadSegment& segment, uint64_t done) {
  segment.downloaded += done;
  if (!takeBuffer(segment)) return false;
  uint64_t got = 0;
  return outputFile.readAtOffset(segment.start - partStart, segment.buffer.get(), done, &got) &&
         got == done;
}

// Builds the plan from the progress stored in the resume file. On -2 the segments, jobs and
// buffers made so far stay in place; discardResume clears them before a fresh plan can be made.
int32_t DownloadGlobalData::planResume() {
  if (workingPreferences.singleStreamActive || partLength == 0) return planSingle();
  const uint64_t size = workingPreferences.segmentSize;
  const uint64_t full = partLength / size;
  const uint64_t count = full + (partLength % size != 0 ? 1 : 0);
  EngineLog(30, "num of jobs to be created is %d", static_cast<int>(full));
  if (!segmentPool.createPool(full + 1)) return -2;
  uint64_t jobs = 0;
  uint64_t written = 0;
  std::vector<uint64_t> resumed;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t length = i < full ? size : partLength - full * size;
    uint64_t done = 0;
    // A slot that cannot be read, or claims more than its segment holds, is not trusted.
    if (!resumeFile.getSegmentProgress(i, done) || done > length) return -2;
    DownloadSegment* segment = nullptr;
    if (!segmentPool.createAndGetSegmentFromPool(i, &segment)) return -2;
    segment->initialise(partStart + i * size, length, i);
    // A complete segment needs no job. Its bytes go into the starting total, and its index is
    // remembered for the announcement after the loop.
    if (done == length) {
      EngineLog(10, "already downloaded bytes for segment %d is %d", static_cast<int>(i),
                static_cast<int>(done));
      written += done;
      resumed.push_back(i);
      segmentPool.freeSegmentInPool(i);
      continue;
    }
    if (done > 0) {
      EngineLog(10, "partially downloaded bytes for segment %d is %d", static_cast<int>(i),
                static_cast<int>(done));
      if (!ReloadPartialSegment(*segment, done)) return -2;
    }
    // The job starts at done, so just the missing end of the segment is requested.
    if (!createAndAddDownloadingJob(segment, i, done, false)) return -2;
    ++jobs;
  }
  // The total covers complete segments and leaves partial ones out. At 65536 per segment, with 0
  // and 1 complete and 1000 bytes of segment 2, it starts at 131072.
  bytesWritten = written;
  // Announced only once the plan holds: a refused plan starts afresh and these segments with it.
  // No segment-written event comes for them, so whoever reads the file as it lands learns here.
  for (uint64_t index : resumed) {
    DleSegmentBlock block;
    block.length = index < full ? size : partLength - full * size;
    block.index = index;
    dispatch(DLE_EVENT_SEGMENT_RESUMED, &block, sizeof block);
  }
  // Raised after the total is set, so listeners see the resumed amount before new data arrives.
  raiseProgress();
  EngineLog(30, "number of jobs created when resuming from disk  are %d", static_cast<int>(jobs));
  activeSegments = jobs;
  return 0;
}

// Turns a refused resume into a clean start for planFresh: jobs go first, then the segments they
// point to, then the counts. The new resume file replaces the old progress, while the output file
// keeps its length and is simply written over.
void DownloadGlobalData::discardResume() {
  clear();
  segmentPool.freeAllSegments();
  buffersInUse_ = 0;
  bytesWritten = 0;
  if (workingPreferences.useResumeFile && !workingPreferences.singleStreamActive) {
    WriteFreshResumeFile();
  }
}

// ---- Finishing ----

bool DownloadGlobalData::finishByRename() {
  // Once the state is complete the data is already under its final name; before that it is under
  // the temporary one. finishByGunzip chooses its source in the same way.
  const std::string source = downloadState == DLE_COMPLETE ? finalPath() : temporaryPath();
  const std::string destination = finalPath();
  if (FileUtils::PathExists(destination)) {
    setErrorRecord(ERROR_RENAME_FAILED,
                   "Failed to rename the file as there is already another file with that name "
                   "present",
                   copyErrorRecord().extendedCode, true);
    DleErrorRecord record = copyErrorRecord();
    // The four-value setErrorRecord leaves verdict alone, so it is cleared in a second step; a
    // value from an earlier error would otherwise remain.
    record.verdict = 0;
    setErrorRecord(record);
    return false;
  }
  // With overlapped extraction the file is not renamed here and keeps its temporary name. The test
  // comes after the check for an existing destination, so a name conflict is still reported.
  if (workingPreferences.overlappedExtraction) return true;
  int errorCode = 0;
  if (renameFile(destination, source, errorCode)) return true;
  // A second way to move the file, tried before giving up. The error stored below is still the one
  // from the first attempt.
  if (FileUtils::RenameDirectory(source, destination)) return true;
  EngineLog(50, "Failed to rename file %s to %s with error code %lu.", source.c_str(),
            destination.c_str(), static_cast<unsigned long>(errorCode));
  DleErrorRecord record = copyErrorRecord();
  RetryPolicy::setFileSystemError(errorCode, record, destination);
  setErrorRecord(record);
  return false;
}

bool DownloadGlobalData::finishByGunzip() {
  const std::string source = downloadState == DLE_COMPLETE ? finalPath() : temporaryPath();
  const std::string destination = finalPath();
  int ignored = 0;
  if (FileUtils::PathExists(destination)) {
    DleErrorRecord record = copyErrorRecord();
    record.code = ERROR_RENAME_FAILED;
    record.message =
        "Failed to unzip the file as there is already another file with that name present";
    record.verdict = 0;
    record.userRetryable = true;
    setErrorRecord(record);
    deleteFile(source, ignored);
    return false;
  }
  std::ifstream file(source, std::ios::binary);
  std::ostringstream compressed;
  compressed << file.rdbuf();
  std::string plain;
  // The inflated body is held in memory whole, so a small body must not inflate without bound.
  const bool unzipped =
      file.good() && GunzipString(compressed.str(), plain, workingPreferences.maxInflatedSize);
  EngineLog(unzipped ? 30 : 50, unzipped ? "successfully unzipped the gzip response"
                                         : "Failed in Unzipping the gzipped http response");
  // The compressed file goes whether or not unzipping worked, since the plain text is already in
  // memory. If writing that text then fails, the body has to be downloaded again.
  deleteFile(source, ignored);
  return unzipped && writeDataToFile(destination, plain);
}

void DownloadGlobalData::cleanUp() {
  int errorCode = 0;
  // If this run made the folder, removing it takes the place of deleting the files one by one.
  // Otherwise the folder belongs to someone else, and just the temporary file and the resume file
  // are deleted.
  if (createdOutputFolder_) {
    if (!removeFolder(workingPreferences.targetFolderPath, errorCode)) {
      EngineLog(50, "failed to clean up the created output directory - %s",
                workingPreferences.targetFolderPath.c_str());
    }
    return;
  }
  EngineLog(30, "cleaning the output file");
  // The file on the server has changed: bytes of the old version are worthless, whichever
  // run wrote them.
  if (FileUtils::PathExists(temporaryPath()) && !deleteFile(temporaryPath(), errorCode)) {
    EngineLog(50, "failed to delete the output file - %s", temporaryPath().c_str());
  }
  if (!resumeFile.remove()) EngineLog(40, "[WARN] failed to delete the qrmd file");
}

// Asks the server for the current tag with a new request. Here, unlike in the size probe, a
// missing tag is a failure. Each failing step goes through judgeError, so the error record tells
// the caller which kind of error it was.
bool DownloadGlobalData::fetchETAGValueFromServer(std::string& etag) {
  DLEHTTPCommunicator::HttpCommunicator communicator(timings);
  if (!communicator.initialize(&proxyHolder, &workingPreferences)) {
    judgeError(communicator.getLastError());
    EngineLog(50, "fetchETAGValueFromServer: failed to init the http downloader to get the ETAG value");
    return false;
  }
  const std::string& path =
      workingPreferences.headPath.empty() ? workingPreferences.path : workingPreferences.headPath;
  if (!communicator.createAndSendRequest(path)) {
    judgeError(communicator.getLastError());
    EngineLog(50,
              "fetchETAGValueFromServer: failed to create and send the new request to get the ETAG "
              "value");
    return false;
  }
  if (!communicator.getResponseHeaderValue("ETag", etag)) {
    judgeError(communicator.getLastError());
    EngineLog(50, "fetchETAGValueFromServer: failed to get the ETAG value from the head request");
    return false;
  }
  return true;
}

}  // namespace dle
