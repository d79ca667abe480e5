/*
 * Runs one file download from its session data to the finished file. After init, runThisThread
 * plans the segments and starts a writer thread, a pool of download threads and a monitor thread.
 * The monitor then reports progress, judges errors, adjusts the number of connections and puts the
 * file in place once no segment is active. The control calls take lock_, while the monitor reads
 * the state without it and takes the lock just for terminating and cleaning up. stop() wakes the
 * monitor through a separate mutex and joins it with lock_ released.
 */
#include "download/engine/file_download_manager.h"

#include <algorithm>
#include <system_error>

#include "download/engine/engine_log.h"

namespace dle {
namespace {

// At the default monitor tick of 10 ms one cycle lasts about a second.
constexpr int kTicksPerCycle = 100;
// Compared with "greater than", so the 101st strike raises the error.
constexpr int32_t kDeadConnectionStrikeLimit = 100;
constexpr int64_t kDeadConnectionCode = 503;
constexpr uint64_t kSpareSegmentBuffers = 4;

}  // namespace

FileDownloadManager::FileDownloadManager(const EngineTimings& timings)
    : timings_(timings), globalData_(timings_), pool_(&globalData_, timings_) {}

// stop() returns early on a manager that is not initialised, so the monitor is joined here as
// well: destroying a joinable std::thread ends the process.
FileDownloadManager::~FileDownloadManager() {
  stop();
  JoinMonitor();
}

// Keeps the manager's state and the copy in globalData_ in step. The failure paths of Finish and
// ProcessErrors write the two apart, with the error event between them.
void FileDownloadManager::SetState(int32_t state) {
  state_ = state;
  globalData_.downloadState = state;
}

int32_t FileDownloadManager::init(const DownloadSession* session) {
  std::lock_guard<EngineMutex> guard(lock_);
  // A null session gets the same 30 as a second init. After a finished download stop() has to come
  // first, as it clears both the flag and the state.
  if (initialised_ || state_ != DLE_STOPPED || session == nullptr) {
    EngineLog(40, "FileDownloadManager::init : already initialized");
    return 30;
  }
  if (!globalData_.init(*session)) return -1;
  initialised_ = true;
  SetState(DLE_STOPPED);
  EngineLog(30, "The file to be downloaded is %s", session->serverfullpath.c_str());
  EngineLog(30, "Going to download the file at %s/%s", session->targetFolder.c_str(),
            session->targetFileName.c_str());
  return 0;
}

// Starts the download and returns 0 once the monitor runs; the transfer goes on in the background.
// A failure after planning has begun goes through TerminateLocked, which leaves the manager
// initialised and stopped.
int32_t FileDownloadManager::runThisThread() {
  std::unique_lock<EngineMutex> guard(lock_);
  EngineLog(30, "Starting download.");
  startTime_ = timings_.now();
  if (!initialised_) {
    globalData_.setErrorRecord(ERROR_INVALID_CONFIGURATION, "download yet not initialized", 0, true);
    return -4;
  }
  if (state_ != DLE_STOPPED && state_ != DLE_COMPLETE) {
    globalData_.setErrorRecord(
        ERROR_INVALID_CONFIGURATION,
        "download is in running state. Should be paused before any preference can be set", 0, true);
    return 30;
  }
  // A finished download has released its file data: stop and initialise again first.
  if (state_ == DLE_COMPLETE) return -1;
  {
    std::lock_guard<std::mutex> wait(waitMutex_);
    // An earlier stop() leaves this flag set, and the new monitor would then end at its first
    // wait.
    stopRequested_ = false;
  }
  finished_ = false;
  if (!globalData_.initializeFileDownload()) {
    EngineLog(50, "failed to init the global file data for downloading");
    return -1;
  }
  int32_t planned = globalData_.workingPreferences.freshStart ? globalData_.planFresh()
                                                              : globalData_.planResume();
  // A resume that cannot be planned falls back to a fresh start once. A fresh plan that fails is
  // not tried again.
  if (planned != 0 && !globalData_.workingPreferences.freshStart) {
    globalData_.discardResume();
    planned = globalData_.planFresh();
    if (planned == 0) globalData_.workingPreferences.freshStart = true;
  }
  if (planned != 0) {
    // Copying the current record keeps the fields that are not overwritten below.
    DleErrorRecord record = globalData_.copyErrorRecord();
    record.code = ERROR_UNKNOWN;
    record.verdict = VERDICT_FATAL;
    record.message = "Failed to create the download jobs for the current file. Some unknown error.";
    globalData_.setErrorRecord(record);
    TerminateLocked();
    return planned;
  }
  // The writer runs before the pool is created, so finished segments have a taker from the start.
  serializerThread_ = std::make_unique<WorkerThread>(timings_);
  if (!serializerThread_->init(POOL_SERIALIZATION, &globalData_, 0) || !serializerThread_->run() ||
      !serializerThread_->resume()) {
    EngineLog(50, "failed to init file serializer thread");
    TerminateLocked();
    return -1;
  }
  EngineLog(10, "file serializer thread id is %d", 0);
  const uint64_t jobs = globalData_.queueLength(POOL_DOWNLOAD);
  // No more threads than queued jobs, but at least one: a maximum of 16 with 5 jobs gives 5
  // threads and a buffer limit of 9, and an empty queue still gives 1 thread.
  const uint64_t threads =
      std::max<uint64_t>(1, std::min<uint64_t>(globalData_.workingPreferences.maxConnections, jobs));
  globalData_.workingPreferences.maxConnections = threads;
  // Every connection fills one segment while a few more wait for the writer.
  globalData_.setBufferLimit(threads + kSpareSegmentBuffers);
  globalData_.createActivity(static_cast<uint32_t>(threads));
  EngineLog(30, "Number of downloader threads are %d", static_cast<int>(threads));
  // lock_ is held here. A listener called on this thread must not call a method that takes it,
  // because the error-checking mutex ends the process on a second lock.
  globalData_.dispatch(DLE_EVENT_STARTED, nullptr, 0);
  if (!pool_.create(static_cast<uint32_t>(threads))) {
    EngineLog(50, "failed to init thread pool");
    TerminateLocked();
    return -1;
  }
  if (monitorThread_.joinable()) {
    EngineLog(30, "FileDownloadManager::runThisThread thread is already running. Closing it first");
    // The old monitor may need lock_ to reach its end, so joining it with the lock held could wait
    // for ever.
    guard.unlock();
    JoinMonitor();
    guard.lock();
  }
  // Set before the thread starts, since the monitor's loop ends at once when it reads the stopped
  // state.
  SetState(DLE_RUNNING);
  EngineLog(30, "starting the mac thread");
  try {
    monitorThread_ = std::thread(&FileDownloadManager::MonitorThread, this);
  } catch (const std::system_error& error) {
    EngineLog(50, "failed to create the file download thread. Fatal Error. %d", error.code().value());
    TerminateLocked();
    return -1;
  }
  return 0;
}

int32_t FileDownloadManager::pause() {
  std::lock_guard<EngineMutex> guard(lock_);
  if (!initialised_) return -4;
  if (state_ != DLE_RUNNING) {
    EngineLog(30, "DLE is not running. so, cannot pause it now");
    return 10;
  }
  // Only a running download gets here, so a second pause() returns 10 and leaves the counters
  // alone.
  state_ = DLE_PAUSING;
  pool_.pauseAll();
  if (serializerThread_) serializerThread_->pause();
  SetState(DLE_PAUSED);
  // A single stream starts over rather than continuing mid-file, so the bytes written so far no
  // longer count.
  if (globalData_.workingPreferences.singleStreamActive) globalData_.bytesWritten = 0;
  return 0;
}

// Asks the server for the ETag again before going on, so that segments of two versions are not
// mixed in one file. Both failures, -2 for no answer and -999 for a changed file, leave the
// download paused. lock_ is held during the request, so pause() and stop() wait for it to end.
int32_t FileDownloadManager::resume() {
  if (!initialised_) return -4;
  // The proxy settings need no refresh here: every new request reads them afresh.
  if (state_ != DLE_PAUSING && state_ != DLE_PAUSED) {
    EngineLog(30, "dle is not paused. So, no need to resume");
    return 0;
  }
  std::lock_guard<EngineMutex> guard(lock_);
  // Without an ETag from the first answer there is nothing to compare, and the download resumes
  // unchecked.
  const std::string known = globalData_.responseHeaders["ETag"];
  if (!known.empty()) {
    std::string current;
    if (!globalData_.fetchETAGValueFromServer(current)) return -2;
    if (current != known) {
      EngineLog(50,
                "The new ETAG (%s) is different from the previous ETAG value (%s). So, the current "
                "download is invalid.",
                current.c_str(), known.c_str());
      DleErrorRecord record = globalData_.copyErrorRecord();
      record.code = ERROR_BITS_SWAPPED_ON_SERVER;
      record.verdict = VERDICT_FILE_CHANGED;
      record.message = "The file has changed on the server. Please close this workflow and try again.";
      globalData_.setErrorRecord(record);
      return -999;
    }
  }
  state_ = DLE_RUNNING;
  pool_.resumeActive();
  if (serializerThread_) serializerThread_->resume();
  globalData_.downloadState = DLE_RUNNING;
  return 0;
}

// The caller must hold lock_. The order matters: the pool that feeds the writer stops first, then
// the writer is joined, and after that the shared data is closed, so neither works on closed data.
// A failed close returns -2, but the state still becomes stopped.
int32_t FileDownloadManager::TerminateLocked() {
  if (!initialised_) return -4;
  SetState(DLE_STOPPING);
  pool_.stopAll();
  if (serializerThread_) {
    if (!serializerThread_->stop()) EngineLog(50, "Failed to terminate the file serializer thread.");
    EngineLog(30, "waiting to terminate file serializer job");
    serializerThread_->stopAndJoin();
  }
  int32_t result = 0;
  if (!globalData_.close()) {
    EngineLog(50, "failed to close the download global data");
    result = -2;
  }
  SetState(DLE_STOPPED);
  return result;
}

int32_t FileDownloadManager::stop() {
  {
    std::lock_guard<std::mutex> wait(waitMutex_);
    // Set before lock_ is taken, so a monitor in the middle of a long back-off wait wakes at once
    // instead of holding up the join below.
    stopRequested_ = true;
  }
  waitWake_.notify_all();
  {
    std::lock_guard<EngineMutex> guard(lock_);
    if (!initialised_) return 0;
    const int32_t state = state_;
    if (state != DLE_COMPLETE && state != DLE_STOPPED && state != DLE_STOPPING &&
        state != DLE_FINISH_FAILED) {
      EngineLog(30, "download is not complete and hence stopping the download now");
      TerminateLocked();
    }
    // Repeated for the states that skipped TerminateLocked, such as a complete download.
    pool_.stopAll();
    serializerThread_.reset();
  }
  // Joined without the lock: the monitor's clean-up after a changed file takes it.
  JoinMonitor();
  std::lock_guard<EngineMutex> guard(lock_);
  SetState(DLE_STOPPED);
  // Lets init() accept a new session.
  initialised_ = false;
  return 0;
}

void FileDownloadManager::JoinMonitor() {
  // A listener may call stop() from an event sent by the monitor itself, and a thread cannot join
  // itself.
  if (monitorThread_.joinable() && monitorThread_.get_id() != std::this_thread::get_id()) {
    monitorThread_.join();
  }
}

int32_t FileDownloadManager::setPreferences(const DlePreferences* preferences) {
  std::lock_guard<EngineMutex> guard(lock_);
  if (!initialised_) {
    globalData_.setErrorRecord(ERROR_INVALID_CONFIGURATION, "download yet not initialized", 0, true);
    return -4;
  }
  if (state_ == DLE_RUNNING) {
    globalData_.setErrorRecord(
        ERROR_INVALID_CONFIGURATION,
        "download is in running state. Should be paused before any preference can be set", 0, true);
    return 20;
  }
  // A null pointer changes nothing and still returns 0.
  if (preferences != nullptr) applyPreferences(globalData_.workingPreferences, *preferences);
  return 0;
}

int32_t FileDownloadManager::getRemoteSize(uint64_t& size, bool& byteRanges) {
  std::lock_guard<EngineMutex> guard(lock_);
  if (!initialised_) return -4;
  if (!globalData_.retrieveRemoteFileSize()) return -2;
  size = globalData_.remoteFileSize;
  // Both outputs are written after the size request succeeds; on an error they keep the caller's
  // values.
  byteRanges = !globalData_.workingPreferences.singleStreamActive;
  return 0;
}

void FileDownloadManager::getError(DleErrorRecord& record) {
  record = globalData_.copyErrorRecord();
}

void FileDownloadManager::addIntercept(int32_t eventId, IDleIntercept* intercept) {
  globalData_.addIntercept(eventId, intercept);
}

bool FileDownloadManager::WaitOrStop(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  // wait_for returns the predicate's value, so the result is true when the whole wait has passed
  // and false on a stop. A stop requested earlier returns without waiting.
  return !waitWake_.wait_for(lock, wait, [this] { return stopRequested_; });
}

// ---- Monitor ----

void FileDownloadManager::MonitorThread() {
  AdaptiveConnectionController controller(*this);
  const uint64_t connections = globalData_.workingPreferences.maxConnections;
  if (globalData_.workingPreferences.dynamicConnectionCount) {
    // Starts with half the connections, rounded up: 8 give 4 and 5 give 3. The controller changes
    // the number from there.
    for (uint64_t i = 0; i < connections; i += 2) pool_.activateNext();
  } else {
    pool_.activateAll();
  }
  const bool singleStream = globalData_.workingPreferences.singleStreamActive;
  const bool adaptiveAlgorithm = globalData_.workingPreferences.useAdaptiveAlgorithm;
  bool fatal = false;
  int tick = 0;
  while (state_ != DLE_STOPPED) {
    if (state_ == DLE_STOPPING || finished_) break;
    // Ticks run from 1 to 99 and then 0. A remainder test therefore also fires at 0: progress goes
    // out at 20, 40, 60, 80 and 0, and errors are judged at 50 and 0.
    tick = (tick + 1) % kTicksPerCycle;
    if (!WaitOrStop(timings_.monitorTick)) break;
    if (tick % 20 == 0 && initialised_) globalData_.raiseProgress();
    if (tick == 10) SendStatistics();
    if (state_ == DLE_PAUSING) SetState(DLE_PAUSED);
    // Progress and statistics above still go out during a pause, while errors, dead connections
    // and the adaptive step rest.
    if (state_ == DLE_PAUSED) {
      if (!WaitOrStop(timings_.monitorPausedPause)) break;
      continue;
    }
    if (globalData_.activeSegments != 0) {
      // The call stands first so that it runs even when fatal is already set, and a fatal result
      // is never lost.
      if (tick % 50 == 0) fatal = ProcessErrors() || fatal;
      if (tick == 20 && !fatal && !singleStream) CheckDeadConnections();
      const bool adaptiveTick =
          adaptiveAlgorithm ? (tick == 33 || tick == 66 || tick == 99) : tick == 50;
      if (adaptiveTick && !singleStream && state_ == DLE_RUNNING) controller.step();
      // A fatal error ends the loop at the check on the next pass.
      finished_ = fatal;
    } else if (state_ == DLE_RUNNING) {
      Finish();
      finished_ = true;
    }
  }
}

// Runs on the monitor thread once no segment is active. The threads are stopped and the shared
// data closed before the temporary file is unpacked or renamed, so nothing writes to it any more.
void FileDownloadManager::Finish() {
  if (initialised_) globalData_.raiseProgress();
  SendStatistics();
  // Nothing is left to resume: no flush for the slots of the last segments.
  globalData_.resumeFlusher.discard();
  if (!globalData_.resumeFile.remove()) {
    EngineLog(40, "[WARN]: Failed to delete the qrmd file. May be due to some unclosed handle.");
  }
  {
    std::lock_guard<EngineMutex> guard(lock_);
    TerminateLocked();
    // The file is not in place yet: until it is, a start or an init must not take the data
    // the rename still works with.
    SetState(DLE_STOPPING);
  }
  bool finished = false;
  // A gzip body was stored as it arrived, so it has to be unpacked into the final file instead of
  // renamed.
  if (globalData_.workingPreferences.singleStreamActive &&
      globalData_.responseHeaders["Content-Encoding"] == "gzip") {
    EngineLog(30, "gzip encoding received in respose header. Going to unzip...");
    finished = globalData_.finishByGunzip();
  } else {
    EngineLog(30, "No encoding received in respose header. Going to rename...");
    finished = globalData_.finishByRename();
  }
  if (finished) {
    const std::string path = globalData_.finalPath();
    // The size does not count the terminating null, so a listener takes the path by its length.
    // The state is still stopping during this event; the progress report at the end is the one
    // that carries the complete state.
    globalData_.dispatch(DLE_EVENT_COMPLETE, path.data(), path.size());
    SetState(DLE_COMPLETE);
    const double millis = std::chrono::duration<double, std::milli>(timings_.now() - startTime_).count();
    EngineLog(30, "File download complete: %s size: %llu Bytes, Time Taken:%lf milliseconds ",
              globalData_.workingPreferences.serverfullpath.c_str(),
              static_cast<unsigned long long>(globalData_.bytesWritten.load()), millis);
  } else {
    EngineLog(50, "An error has occurred while renaming the temporary named downloaded file.");
    globalData_.downloadState = DLE_FINISH_FAILED;
    const DleErrorRecord record = globalData_.copyErrorRecord();
    globalData_.dispatch(DLE_EVENT_ERROR, &record, sizeof record);
    state_ = DLE_FINISH_FAILED;
  }
  if (initialised_) globalData_.raiseProgress();
}

void FileDownloadManager::SendStatistics() {
  DleQueueStatistics queues;
  queues.serializationQueue = static_cast<int32_t>(globalData_.queueLength(POOL_SERIALIZATION));
  queues.activeConnections = static_cast<int32_t>(pool_.activeCount());
  queues.downloadQueue = static_cast<int32_t>(globalData_.queueLength(POOL_DOWNLOAD));
  globalData_.dispatch(DLE_EVENT_QUEUES, &queues, sizeof queues);
  const std::map<uint32_t, int32_t> states = pool_.threadStates();
  for (auto& [index, activity] : globalData_.activity()) {
    auto found = states.find(index);
    // An activity entry whose thread the pool does not list gets no event.
    if (found == states.end()) continue;
    DleThreadStatistics statistics;
    statistics.threadIndex = static_cast<int32_t>(index);
    statistics.threadState = found->second;
    statistics.bytesRead = activity.bytesRead;
    globalData_.dispatch(DLE_EVENT_THREAD, &statistics, sizeof statistics);
  }
}

// Called once per cycle. Each silent thread adds a strike of its own, so four hung threads add
// four in one round. The job is cancelled at its first strike; the error is raised after more than
// 100 of them.
void FileDownloadManager::CheckDeadConnections() {
  const int64_t now = globalData_.nowSeconds();
  const int64_t limit = timings_.deadConnectionLimit.count();
  for (auto& [index, activity] : globalData_.activity()) {
    if (!activity.busy) continue;
    // A zero time means that no data has come yet, so the wait is counted from the start of the
    // job.
    const int64_t last = activity.lastDataTime != 0 ? activity.lastDataTime.load()
                                                     : activity.jobStartTime.load();
    // With the default limit of 100 seconds, a silence of exactly 100 still passes and 101 cancels
    // the job.
    if (now - last > limit) {
      EngineLog(40,
                "Canceling the job for thread %d. The thread seems to be hanged since no activity "
                "for the last %ld seconds. time reported is %ld",
                static_cast<int>(index), static_cast<long>(now - last), static_cast<long>(last));
      pool_.cancelJobOfThread(index);
      ++deadConnectionStrikes_;
    } else if (activity.lastDataTime != 0) {
      deadConnectionStrikes_ = 0;
    }
  }
  if (deadConnectionStrikes_ > kDeadConnectionStrikeLimit) {
    EngineLog(50, "dead connections count reached maximum limit of %d", kDeadConnectionStrikeLimit);
    TransferError error;
    error.type = ERROR_HTTP_DEAD_CONNECTION;
    error.code = kDeadConnectionCode;
    error.message =
        "Dead connections maximum limit reached. Either the server is not responding or the "
        "network bandwidth is too low. Try after some time.";
    // The report is handled by ProcessErrors on a later tick, and the count then starts anew.
    globalData_.addErrorReport(error);
    deadConnectionStrikes_ = 0;
  }
}

// Judges the waiting reports of the lowest error type and acts on the resulting verdict. Returns
// true for a fatal error alone, which ends the monitor. lock_ must not be held, because the
// give-up and fatal branches take it.
bool FileDownloadManager::ProcessErrors() {
  int32_t type = 0;
  const std::vector<TransferError> reports = globalData_.takeLowestErrorReports(type);
  int32_t verdict = VERDICT_NO_ERROR;
  TransferError last;
  for (const TransferError& report : reports) {
    last = report;
    verdict = globalData_.judgeError(report);
    // The first report that gives up or is fatal decides. Otherwise the verdict of the last report
    // counts.
    if (verdict == VERDICT_GIVE_UP || verdict == VERDICT_FATAL) break;
  }
  if (verdict == VERDICT_NO_ERROR) return false;
  if (globalData_.workingPreferences.singleStreamActive) globalData_.bytesWritten = 0;
  switch (verdict) {
    case VERDICT_GIVE_UP: {
      pause();
      // Further reports of this type are dropped, so they do not pause the download again right
      // after a resume.
      globalData_.removeErrorType(type);
      const DleErrorRecord record = globalData_.copyErrorRecord();
      globalData_.dispatch(DLE_EVENT_ERROR, &record, sizeof record);
      return false;
    }
    case VERDICT_RETRY:
      EngineLog(30, "some intermittent error. Retrying now. Error code is %d and error type is %d",
                static_cast<int>(last.code), last.type);
      return false;
    case VERDICT_FATAL: {
      // Copied before terminating, which closes the shared data.
      DleErrorRecord record = globalData_.copyErrorRecord();
      {
        std::lock_guard<EngineMutex> guard(lock_);
        TerminateLocked();
      }
      // A ranged answer of another version says so itself; otherwise the ETag is asked again.
      bool changed = last.type == ERROR_FILE_CHANGED_ON_SERVER;
      if (!changed && !globalData_.clientSingleStream) {
        const std::string known = globalData_.responseHeaders["ETag"];
        std::string current;
        // A request that fails counts as a changed file too.
        changed = !globalData_.fetchETAGValueFromServer(current) || current != known;
      }
      if (changed) {
        std::lock_guard<EngineMutex> guard(lock_);
        globalData_.cleanUp();
        SetState(DLE_STOPPED);
        record.code = ERROR_BITS_SWAPPED_ON_SERVER;
        record.verdict = VERDICT_FILE_CHANGED;
        record.userRetryable = false;
        record.message = "Bits have changed on the server. All files should be downloaded again now";
      }
      EngineLog(50, "Fatal error has occurred. Error code is %d and error type is %d",
                static_cast<int>(last.code), last.type);
      globalData_.downloadState = DLE_FAILED;
      // Stored after the clean-up, so getError() returns the same record that the event carries.
      globalData_.setErrorRecord(record);
      globalData_.dispatch(DLE_EVENT_ERROR, &record, sizeof record);
      state_ = DLE_FAILED;
      return true;
    }
    case VERDICT_BACK_OFF: {
      const uint64_t seconds = globalData_.copyErrorRecord().waitSeconds;
      // With the default timings 12 seconds wait 12 seconds, with a backoffSecond of 1 ms just 12
      // ms. The monitor does nothing else meanwhile, and a stop ends the wait without resuming the
      // pool.
      if (!WaitOrStop(timings_.backoffSecond * static_cast<int64_t>(seconds))) return false;
      EngineLog(30,
                "some intermittent error. Retrying now (after wait). Error code is %d and error "
                "type is %d",
                static_cast<int>(last.code), last.type);
      pool_.resumeActive();
      return false;
    }
    default:
      return false;
  }
}

// ---- Adaptive target ----

uint32_t FileDownloadManager::activeConnections() { return pool_.activeCount(); }
// The controller reaches the pool and the counters through these methods, on the monitor thread
// and without lock_.
void FileDownloadManager::activateNext() { pool_.activateNext(); }
void FileDownloadManager::deactivateOne() { pool_.deactivateOne(); }
uint64_t FileDownloadManager::serializationQueueLength() {
  return globalData_.queueLength(POOL_SERIALIZATION);
}
uint64_t FileDownloadManager::totalBytesRead() { return globalData_.bytesRead; }
uint64_t FileDownloadManager::maxConnections() {
  return globalData_.workingPreferences.maxConnections;
}
bool FileDownloadManager::dynamicConnectionCount() {
  return globalData_.workingPreferences.dynamicConnectionCount;
}
int64_t FileDownloadManager::nowSeconds() { return globalData_.nowSeconds(); }
void FileDownloadManager::report(const DleAdaptiveState& state) {
  globalData_.dispatch(DLE_EVENT_ADAPTIVE, &state, sizeof state);
}

}  // namespace dle
