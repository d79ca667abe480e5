#ifndef DOWNLOAD_ENGINE_DOWNLOAD_JOB_H_
#define DOWNLOAD_ENGINE_DOWNLOAD_JOB_H_

#include <atomic>
#include <chrono>
#include <cstdint>

#include "download/engine/base_job.h"
#include "download/engine/download_segment.h"
#include "download/engine/http_communicator.h"

namespace dle {

class DownloadGlobalData;

// Fetches the missing bytes of one segment over its own connection and hands them to the
// serialization queue in chunks; in single-stream mode it fetches the whole file with one GET
// and cuts it into segment-sized pieces. Failures go to the file's error list; the monitor
// judges them. Runs on one downloader thread; pause, stop and terminate come from others.
class DownloadJob : public BaseJob {
 public:
  explicit DownloadJob(int32_t index);
  ~DownloadJob() override;

  bool initialize(DownloadGlobalData* file, DownloadSegment* segment, uint64_t present);
  int32_t execute(int32_t threadIndex) override;
  bool terminate() override;
  bool onError() override;

 private:
  bool downloadAllPendingBytesForOneSegment(bool& done);
  // After a read step: true once the connection has been too slow over a whole window.
  bool TooSlow(uint64_t bytes);
  bool downloadAllPendingBytesForWholeFile(bool& done);
  bool StreamWholeFile(bool& done);
  bool ValidateSegment();
  bool HandOver(uint64_t offset, uint64_t length, bool last, const char* failure);
  bool NextPiece(uint64_t number, uint64_t piece);
  void ReportCommunicatorError();
  bool Stopping() const;

  uint32_t threadNumber_ = 0;
  DownloadGlobalData* file_ = nullptr;
  DownloadSegment* segment_ = nullptr;
  uint64_t received_ = 0;
  DLEHTTPCommunicator::HttpCommunicator communicator_;
  uint64_t pending_ = 0;
  uint64_t handed_ = 0;
  std::atomic<bool> cancel_{false};
  // The single-stream piece being filled has not been handed to the writer: its buffer is ours.
  bool holdsPiece_ = false;
  // The pool slot of the next single-stream piece. Never reused by this job, so a retry's
  // pieces never take the place of pieces the writer still holds.
  uint64_t nextSlot_ = 0;
  // The current window of the slow-connection check and what arrived in it.
  std::chrono::steady_clock::time_point windowStart_;
  uint64_t windowBytes_ = 0;
  bool tooSlow_ = false;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DOWNLOAD_JOB_H_
