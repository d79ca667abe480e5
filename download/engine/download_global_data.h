#ifndef DOWNLOAD_ENGINE_DOWNLOAD_GLOBAL_DATA_H_
#define DOWNLOAD_ENGINE_DOWNLOAD_GLOBAL_DATA_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "download/engine/dle_error_record.h"
#include "download/engine/dle_intercept.h"
#include "download/engine/download_preferences.h"
#include "download/engine/download_segment.h"
#include "download/engine/engine_mutex.h"
#include "download/engine/engine_timings.h"
#include "download/engine/file_handler.h"
#include "download/engine/job_pool_container.h"
#include "download/engine/proxy_manager.h"
#include "download/engine/qrmd_file_manager.h"
#include "download/engine/resume_slot_flusher.h"
#include "download/engine/retry_policy.h"
#include "download/engine/segment_pool.h"
#include "download/engine/transfer_error.h"

namespace dle {

// What one downloader thread is doing, for the watchdog and the statistics. Seconds are read
// from the engine clock.
struct ThreadActivity {
  std::atomic<int64_t> jobStartTime{0};
  std::atomic<int64_t> lastDataTime{0};
  std::atomic<int64_t> jobEndTime{0};
  std::atomic<bool> busy{false};
  std::atomic<uint64_t> bytesRead{0};
};

// The state every thread of one file download shares: the job queues, the working
// preferences, the event sinks, the output and resume files, the segments, the error list and
// the per-thread activity. The set-up and the plans run on the caller's thread before any
// worker exists; afterwards the queues, the error list, the error record and the intercepts
// have locks of their own and the counters are atomic.
class DownloadGlobalData : public JobPoolContainer {
 public:
  explicit DownloadGlobalData(const EngineTimings& timings);
  ~DownloadGlobalData() override;

  bool init(const DownloadSession& session);
  bool close();
  bool isInitialised() const { return initialised_; }

  bool initializeFileDownload();
  // Fixes the part of the file to fetch from the start address and length asked for.
  bool checkFilePart();
  bool retrieveRemoteFileSize();
  int32_t planFresh();
  int32_t planResume();
  int32_t planSingle();
  // After a failed resume plan: drops its jobs and segments and writes a fresh resume file.
  void discardResume();
  bool finishByRename();
  bool finishByGunzip();
  // After the file changed on the server: removes what this download left.
  void cleanUp();

  // Jobs.
  bool createAndAddDownloadingJob(DownloadSegment* segment, uint64_t index, uint64_t done,
                                  bool atFront);
  bool createAndAddSerializationJob(DownloadSegment* segment, uint64_t index,
                                    uint64_t bufferOffset, uint64_t length, uint64_t fileOffset,
                                    bool final);

  // Errors.
  void addErrorReport(const TransferError& error);
  // The reports of the lowest type, taken out of the list; empty when there are none.
  std::vector<TransferError> takeLowestErrorReports(int32_t& type);
  void removeErrorType(int32_t type);
  // Runs the policy on one report and copies its record into the error record.
  int32_t judgeError(const TransferError& error);
  void setErrorRecord(int32_t code, const std::string& message, int64_t extendedCode,
                      bool userRetryable);
  void setErrorRecord(const DleErrorRecord& record);
  DleErrorRecord copyErrorRecord();
  void clearErrorCounters();

  // Events.
  bool addIntercept(int32_t eventId, IDleIntercept* intercept);
  int32_t dispatch(uint32_t eventId, const void* data, uint64_t size);
  void raiseProgress();

  // Activity of downloader thread `thread`.
  void createActivity(uint32_t threads);
  void jobStarted(uint32_t thread);
  void jobEnded(uint32_t thread);
  void dataArrived(uint32_t thread);
  void bytesHandedOver(uint32_t thread, uint64_t bytes);
  std::map<uint32_t, ThreadActivity>& activity() { return activity_; }
  int64_t nowSeconds() const;

  // Segment buffers are bounded: a job waits for one while the writer lags, so memory does not
  // grow with the file. False when `stopping` says so first, the download stops or fails, or
  // memory runs out. Whoever abandons a segment gives its buffer back.
  bool acquireBuffer(DownloadSegment& segment, uint64_t size, const std::function<bool()>& stopping);
  // A buffer that no wait stands for, such as one refilled from the file at a resume.
  bool takeBuffer(DownloadSegment& segment);
  void releaseBuffer(DownloadSegment& segment);
  void setBufferLimit(uint64_t limit) { bufferLimit_ = limit; }
  uint64_t buffersInUse() const { return buffersInUse_; }

  // Fetches the ETag again; false when it cannot be had (the error record says why).
  bool fetchETAGValueFromServer(std::string& etag);

  std::string temporaryPath() const;
  std::string resumePath() const;
  std::string finalPath() const;

  DleWorkingPreferences workingPreferences;
  ProxyHolder proxyHolder;
  FileHandler outputFile;
  QRMDFileManager resumeFile;
  ResumeSlotFlusher resumeFlusher;
  SegmentPool segmentPool;
  std::map<std::string, std::string> responseHeaders;
  std::atomic<uint64_t> bytesWritten{0};
  std::atomic<uint64_t> bytesRead{0};
  std::atomic<uint64_t> activeSegments{0};
  std::atomic<int32_t> downloadState{DLE_STOPPED};
  uint64_t remoteFileSize = 0;
  uint64_t partStart = 0;
  uint64_t partLength = 0;
  bool clientSingleStream = false;
  const EngineTimings& timings;

 private:
  bool Ending() const;
  ResumeHeaders CurrentResumeHeaders() const;
  bool ResumeHeadersMatch(const ResumeHeaders& headers) const;
  bool DecideResume();
  bool PrepareFreshFiles();
  void WriteFreshResumeFile();
  bool ReloadPartialSegment(DownloadSegment& segment, uint64_t done);

  bool initialised_ = false;
  std::atomic<uint64_t> buffersInUse_{0};
  std::mutex spareLock_;
  // Released segment buffers of the full segment size, kept for the next segment so that a
  // download does not fault in fresh pages for every segment. Never more than the limit.
  std::vector<SegmentBuffer> spareBuffers_;  // guarded by spareLock_
  std::atomic<uint64_t> bufferLimit_{UINT64_MAX};
  bool createdOutputFolder_ = false;
  bool remoteSizeKnown_ = false;
  RetryPolicy retryPolicy_;
  std::mutex errorRecordLock_;
  DleErrorRecord errorRecord_;  // guarded by errorRecordLock_
  EngineMutex errorLock_;
  std::map<int32_t, std::list<TransferError>> errorList_;  // guarded by errorLock_
  EngineMutex interceptLock_;
  std::map<int32_t, std::vector<IDleIntercept*>> intercepts_;  // guarded by interceptLock_
  std::map<uint32_t, ThreadActivity> activity_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DOWNLOAD_GLOBAL_DATA_H_
