/*
 * Runs a download as a chain of states that two sides move: the manager's calls take it from new
 * to ready and downloading, and the engine's callbacks into onEvent report progress, errors and
 * completion. The calls build on each other: setDownloadInfo loads the shared library,
 * prepareDownload creates the handle from it, and startDownload refuses to run until preparation
 * has succeeded. A failed engine call and an error event fill the same error fields, so a caller
 * reads both in one place. Segment events pass through to the validator and the extraction.
 * resetDownload closes the handle and returns to new, ready for another file.
 */
#include "download/pdm/file_downloader.h"

#include "download/pdm/file_extract_manager.h"
#include "download/pdm/pdm_log.h"
#include "download/pdm/validator.h"
#include "foundation/system/os_facts.h"
#include "foundation/threads/named_lock.h"

namespace zelvo::PackageDownloadManager {
namespace {

constexpr char kComponent[] = "PDMWorkflowManager";

// The engine library every downloader of the process shares.
struct EngineLibraryRef {
  // Guards both fields below, and is also held while a handle is created from the library.
  NamedLock lock{"PDMWorkflowManager::FileDownloader::vemLibRef"};
  dle::DleLibraryRef library = nullptr;
  // Counts downloaders, not downloads: libraryUser_ lets each one add itself once.
  int users = 0;
};

EngineLibraryRef& LibraryRef() {
  static EngineLibraryRef ref;
  return ref;
}

}  // namespace

std::string buildPdmUserAgent() {
  OSVersion version;
  GetCurrentOSVersion(version);
  return "Orvane/" + std::string("5.3.5.29") + "/" + "Mac" + "-" + std::to_string(version.major) +
         "." + std::to_string(version.minor);
}

FileDownloader::~FileDownloader() {
  // The handle has to go before the library it came from. Testing the state as well as started_
  // catches a preparation that failed halfway, which leaves a handle but never sets started_.
  if (started_ || state_ != FD_STATE_NEW) closeHandle();
  EngineLibraryRef& ref = LibraryRef();
  NamedLockGuard guard(ref.lock);
  // A downloader that never loaded the library must not lower the count. With two users, the first
  // to go takes it to 1 and the library stays.
  if (libraryUser_ && --ref.users == 0) {
    dle::endDownloadEngine(&ref.library);
    ref.library = nullptr;
  }
}

bool FileDownloader::setDownloadInfo(const std::string& url, const std::string& targetFolder,
                                     const std::string& targetFileName,
                                     const std::string& sizeRequestUrl) {
  session_.serverfullpath = url;
  session_.targetFolder = targetFolder;
  session_.targetFileName = targetFileName;
  session_.serverfullpathForHeadCall = sizeRequestUrl;
  EngineLibraryRef& ref = LibraryRef();
  NamedLockGuard guard(ref.lock);
  if (ref.library == nullptr) {
    const int32_t result = dle::initDownloadEngine(&ref.library);
    // Both 0 and 30 count as success. Any other result returns before this downloader is counted,
    // so its destructor will not release a use it never had.
    if (result != 0 && result != 30) return false;
  }
  if (!libraryUser_) {
    libraryUser_ = true;
    ++ref.users;
  }
  return true;
}

void FileDownloader::setPreferences(const dle::DlePreferences& preferences) {
  // preferences() returns a reference to this very member, so a caller can hand it straight back.
  if (&preferences == &preferences_) return;
  preferences_ = preferences;
  // The atomic copy exists for onEvent's thread, which must not read preferences_. A call made
  // after setSegmentValidator replaces the validator's segment size.
  segmentSize_ = preferences_.segmentSize;
}

const ValidatorBase* FileDownloader::setSegmentValidator(const ValidatorBase* validator) {
  const ValidatorBase* previous = validator_.load();
  if (validator == previous) return nullptr;
  validator_ = validator;
  // Validation works segment by segment, so the engine must cut the file at the validator's size.
  // Removing the validator keeps the last size.
  if (validator != nullptr) preferences_.segmentSize = validator->getSegmentSize();
  segmentSize_ = preferences_.segmentSize;
  return previous;
}

int32_t FileDownloader::setProxyCredentials(const std::string& user, const std::string& password) {
  preferences_.proxyUserName = user;
  preferences_.proxyPassword = password;
  // Before a handle exists the credentials just wait in preferences_, which prepareDownload copies
  // into the session.
  if (handle_ == nullptr) return 0;
  return dle::setFileDownloaderPreferences(handle_, &preferences_);
}

void FileDownloader::rememberEngineError() {
  dle::DleErrorRecord record;
  dle::getFileDownloaderError(handle_, &record);
  errorCode_ = record.code;
  extendedCode_ = record.extendedCode;
  userRetryable_ = record.userRetryable;
}

bool FileDownloader::prepareDownload() {
  // Each stage falls through to the next, and a failure leaves the state at the last stage
  // reached. If initialisation fails, the state stays at created and the next call goes on with
  // the same handle instead of creating a second.
  if (state_ == FD_STATE_NEW) {
    EngineLibraryRef& ref = LibraryRef();
    int32_t result = 0;
    {
      NamedLockGuard guard(ref.lock);
      result = dle::createFileDownloader(&ref.library, &handle_);
    }
    if (result != 0) {
      rememberEngineError();
      return false;
    }
    state_ = FD_STATE_CREATED;
  }
  if (state_ == FD_STATE_CREATED) {
    session_.useResumeFile = true;
    // The session takes its copy here, so preferences and a validator's segment size must be set
    // before this stage to count.
    session_.preferences = preferences_;
    for (uint32_t event : {dle::DLE_EVENT_PROGRESS, dle::DLE_EVENT_VALIDATE_SEGMENT,
                           dle::DLE_EVENT_SEGMENT_WRITTEN, dle::DLE_EVENT_SEGMENT_RESUMED,
                           dle::DLE_EVENT_ERROR}) {
      dle::addFileDownloaderIntercept(handle_, static_cast<int32_t>(event), this);
    }
    if (dle::initFileDownloader(handle_, &session_) != 0) {
      rememberEngineError();
      return false;
    }
    state_ = FD_STATE_INITIALISED;
  }
  if (state_ == FD_STATE_INITIALISED) {
    // A single-stream download skips the size query, so totalSize_ keeps what setExpectedSize gave
    // it; if that is zero, progress stays at 0.
    if (!preferences_.isSingleStreamFileDownload) {
      uint64_t size = 0;
      if (dle::getFileDownloaderRemoteSize(handle_, &size, &rangeSupport_) != 0) {
        rememberEngineError();
        return false;
      }
      totalSize_ = size;
    }
    state_ = FD_STATE_READY;
  }
  started_ = true;
  return true;
}

bool FileDownloader::startDownload() {
  if (!started_) return false;
  // The state moves first: an engine that finishes at once reports completion after this.
  const int32_t previous = state_.exchange(FD_STATE_DOWNLOADING);
  if (dle::startFileDownloader(handle_) == 0) return true;
  // A refused start puts the old state back, so a ready downloader is ready again and can be
  // started once more.
  state_ = previous;
  rememberEngineError();
  return false;
}

bool FileDownloader::pauseDownload() {
  if (!started_) {
    PdmInfo("FileDownload is not initialized. So, cannot pause it");
    return false;
  }
  if (dle::pauseFileDownloader(handle_) == 0) {
    PdmInfo("Download Paused");
    state_ = FD_STATE_PAUSED;
    return true;
  }
  PdmInfo("Could not pause the download");
  rememberEngineError();
  return false;
}

bool FileDownloader::resumeDownload() {
  if (!started_) {
    PdmInfo("Download could not be resumed isInitialize=false");
    return false;
  }
  if (dle::resumeFileDownloader(handle_) == 0) {
    PdmTrace("Download Resumed");
    state_ = FD_STATE_DOWNLOADING;
    return true;
  }
  PdmWarn(kComponent, "Download could not be resumed");
  rememberEngineError();
  // Unlike a failed pause, which leaves the state alone, a failed resume ends in an error state.
  // The flag was refreshed by the call just above, so that order matters.
  state_ = userRetryable_ ? FD_STATE_RETRYABLE_ERROR : FD_STATE_FATAL_ERROR;
  return false;
}

void FileDownloader::closeHandle() {
  if (handle_ != nullptr) {
    dle::stopFileDownloader(handle_);
    dle::closeFileDownloader(&handle_);
  }
  handle_ = nullptr;
}

bool FileDownloader::resetDownload() {
  if (!started_ && state_ == FD_STATE_NEW) return false;
  // Closing comes first, because an event arriving after the fields are cleared would bring back
  // an old state or byte count. The validator, the preferences and the use of the library survive
  // a reset.
  closeHandle();
  started_ = false;
  state_ = FD_STATE_NEW;
  totalSize_ = 0;
  bytesDone_ = 0;
  return true;
}

float FileDownloader::progressPercent() const {
  const uint64_t total = totalSize_.load();
  // An unknown size gives 0 rather than a division by zero.
  if (!started_ || total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(bytesDone_.load()) * 100.0 /
                            static_cast<double>(total));
}

// A complete file holds every segment, whichever of them were announced one by one: the
// extraction must not wait for any.
void FileDownloader::announceEverySegment() {
  const uint64_t total = totalSize_.load();
  const uint64_t segmentSize = segmentSize_.load();
  if (extractManager_ == nullptr || total == 0 || segmentSize == 0) return;
  // Rounds up so that a short last segment counts: 196609 bytes in segments of 65536 give 262144 /
  // 65536 = 4, indexes 0 to 3.
  const uint64_t count = (total + segmentSize - 1) / segmentSize;
  for (uint64_t index = 0; index < count; ++index) {
    extractManager_->markSegmentDownloaded(static_cast<int32_t>(index));
  }
}

// Returns 0 when the event is accepted, -7 when its data is absent or too short for its type, and
// -5 when a segment fails validation.
int32_t FileDownloader::onEvent(uint32_t eventId, const void* data, uint64_t size) {
  if (data == nullptr || size == 0) return -7;
  switch (eventId) {
    case dle::DLE_EVENT_VALIDATE_SEGMENT: {
      if (size < sizeof(dle::DleSegmentBlock)) return -7;
      const auto& block = *static_cast<const dle::DleSegmentBlock*>(data);
      // Loaded once, so the null test and the call see the same validator even if the manager
      // thread swaps it meanwhile. It is not owned and must outlive its use here.
      const ValidatorBase* validator = validator_.load();
      if (validator == nullptr) return 0;
      if (validator->validateSegment(block.data, block.length, block.index)) return 0;
      PdmError(kComponent, "Segment %d of size %d is Invalid", static_cast<int>(block.index),
               static_cast<int>(block.length));
      return -5;
    }
    case dle::DLE_EVENT_SEGMENT_WRITTEN:
    case dle::DLE_EVENT_SEGMENT_RESUMED: {
      if (size < sizeof(dle::DleSegmentBlock)) return -7;
      const auto& block = *static_cast<const dle::DleSegmentBlock*>(data);
      // Resumed segments are treated like written ones, since the extraction needs to know what is
      // on disk, not when it got there.
      if (extractManager_ != nullptr) {
        extractManager_->markSegmentDownloaded(static_cast<int32_t>(block.index));
      }
      return 0;
    }
    case dle::DLE_EVENT_ERROR: {
      if (size < sizeof(dle::DleErrorRecord)) return -7;
      const auto& record = *static_cast<const dle::DleErrorRecord*>(data);
      // The codes are stored before the state, so a poller that sees an error state also finds the
      // codes that belong to it.
      errorCode_ = record.code;
      extendedCode_ = record.extendedCode;
      userRetryable_ = record.userRetryable;
      if (record.userRetryable) {
        PdmWarn(kComponent,
                "A user retryable error has occured while downloading the file. errotType = %d "
                "extendedErrorCode = %d",
                record.code, static_cast<int>(record.extendedCode));
        state_ = FD_STATE_RETRYABLE_ERROR;
      } else {
        PdmError(kComponent, "Fatal error has occured. errotType = %d extendedErrorCode = %d",
                 record.code, static_cast<int>(record.extendedCode));
        state_ = FD_STATE_FATAL_ERROR;
      }
      return 0;
    }
    case dle::DLE_EVENT_PROGRESS: {
      if (size < sizeof(dle::DleProgress)) return -7;
      const auto& progress = *static_cast<const dle::DleProgress*>(data);
      bytesDone_ = progress.bytesWritten;
      if (progress.state == dle::DLE_COMPLETE) {
        // The extraction hears of every segment before the state says complete. Segments already
        // announced are announced again, so markSegmentDownloaded has to accept repeats.
        announceEverySegment();
        state_ = FD_STATE_COMPLETE;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace zelvo::PackageDownloadManager
