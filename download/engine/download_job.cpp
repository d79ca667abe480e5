/*
 * Moves bytes from an HTTP connection into segment buffers and queues them for the writer. A
 * thread calls execute, which takes one of two paths: a ranged read that fills one segment, or a
 * single stream that fills one piece after another. Three counters carry the progress: received_
 * is the fill level of the current buffer, handed_ is what the writer has been given, and pending_
 * is what lies between. Client validation comes before the final hand-over of a segment or piece.
 * The read loops signal success only through their done argument; execute turns everything else
 * into a result from the job state and the last error.
 */
#include "download/engine/download_job.h"

#include <thread>

#include "download/engine/download_global_data.h"
#include "download/engine/engine_log.h"
#include "download/engine/retry_policy.h"

namespace dle {
namespace {

using DLEHTTPCommunicator::HTTP_MORE_DATA_AVAILABLE;
using DLEHTTPCommunicator::HTTP_NOT_INITIALIZED;
using DLEHTTPCommunicator::HTTP_READ_COMPLETE;
using DLEHTTPCommunicator::HTTP_READ_ERROR;

// Partial hand-overs start at 256 KiB.
constexpr uint64_t kHandOverThreshold = 0x3FFFF;
// Set by this job as the code of a validation failure; it is not read from a response.
constexpr int64_t kValidationRejected = 417;

}  // namespace

DownloadJob::DownloadJob(int32_t index) : BaseJob(index) {}

DownloadJob::~DownloadJob() = default;

bool DownloadJob::initialize(DownloadGlobalData* file, DownloadSegment* segment, uint64_t present) {
  if (file == nullptr || segment == nullptr) {
    EngineLog(50, "DownloadJob::initialize : invalid parameters");
    return false;
  }
  file_ = file;
  segment_ = segment;
  // Bytes already present count as both received and handed over, so pending_ starts at zero and
  // only newly fetched bytes go to the writer.
  received_ = present;
  handed_ = present;
  pending_ = 0;
  cancel_ = false;
  return true;
}

bool DownloadJob::terminate() {
  const int32_t current = state();
  if (current != JOB_STOPPED && current != JOB_DONE) {
    EngineLog(10, "forcing to terminate the download job (%d)", index());
    // Set before the connection is closed: the reading thread then sees a read error, and cancel_
    // tells it that the error is its own side's doing and not one to report.
    cancel_ = true;
    communicator_.closeConnection();
    setState(JOB_STOP_REQUESTED);
  } else {
    setState(JOB_STOPPED);
  }
  return true;
}

// Drops the progress, so the next run asks for the segment from its first byte. The single stream
// calls this at each start as well.
bool DownloadJob::onError() {
  received_ = 0;
  handed_ = 0;
  pending_ = 0;
  if (segment_ != nullptr) segment_->clearProgress();
  cancel_ = false;
  return true;
}

// Polled between reads and during the wait for a buffer, so a stop takes effect once the read in
// flight returns.
bool DownloadJob::Stopping() const {
  const int32_t current = state();
  return current <= JOB_IDLE || current == JOB_STOP_REQUESTED || current == JOB_STOPPED;
}

void DownloadJob::ReportCommunicatorError() {
  file_->addErrorReport(communicator_.getLastError());
}

// Lets the client inspect the buffer; a dispatch result of 0 accepts it. The block points into the
// segment's buffer, so this must run before the final hand-over, after which the writer may free
// it. It also reads segment_->length, which must be right by then. A rejection is reported and
// clears the segment's progress.
bool DownloadJob::ValidateSegment() {
  DleSegmentBlock block;
  block.length = segment_->length;
  block.index = segment_->index;
  block.data = segment_->buffer.get();
  if (file_->dispatch(DLE_EVENT_VALIDATE_SEGMENT, &block, sizeof block) == 0) return true;
  TransferError error;
  error.type = ERROR_SEGMENT_VALIDATION_FAILURE;
  error.code = kValidationRejected;
  error.segmentNumber = segment_->index;
  file_->addErrorReport(error);
  EngineLog(50, "download job: failed to validate the segment (%d)", static_cast<int>(segment_->index));
  segment_->clearProgress();
  return false;
}

// Queues `length` bytes at `offset` in the segment's buffer. `failure` is a log format with one %d
// for the job index. The output file begins at partStart, so with partStart 100, a segment at
// 65636 and offset 4096 the bytes land at 69632. A segment before partStart is refused because the
// unsigned subtraction could wrap to a huge offset.
bool DownloadJob::HandOver(uint64_t offset, uint64_t length, bool last, const char* failure) {
  if (segment_->start < file_->partStart) {
    EngineLog(50, "segment (%d) would be written at a wrong location of the file", index());
    EngineLog(50, failure, index());
    return false;
  }
  const uint64_t fileOffset = segment_->start + offset - file_->partStart;
  if (!file_->createAndAddSerializationJob(segment_, segment_->index, offset, length, fileOffset,
                                           last)) {
    EngineLog(50, failure, index());
    return false;
  }
  file_->bytesHandedOver(threadNumber_, length);
  return true;
}

int32_t DownloadJob::execute(int32_t threadIndex) {
  setState(JOB_RUNNING);
  cancel_ = false;
  threadNumber_ = static_cast<uint32_t>(threadIndex);
  communicator_.initialize(&file_->proxyHolder, &file_->workingPreferences);

  // `end` is inclusive: a segment from 0 to 65535 with 65536 bytes received gives 65536 > 65535,
  // so nothing is left to fetch. An end of 0 means the length is open and goes to the single
  // stream below.
  if (segment_->end != 0 && segment_->start + received_ > segment_->end) {
    EngineLog(10, "segment (%d)is already downloaded. marking it complete", index());
    setState(JOB_STOPPED);
    if (segment_->start < file_->partStart) {
      EngineLog(10, "segment (%d) would be written at a wrong location of the file", index());
      EngineLog(10, "failed to create a serialization job");
    } else if (ValidateSegment()) {
      // These bytes came from a response that never ended: only the client's check vouches
      // for them.
      if (file_->createAndAddSerializationJob(segment_, segment_->index, 0, segment_->length,
                                              segment_->start - file_->partStart, true)) {
        return JOB_RESULT_DONE;
      }
      EngineLog(50, "failed to create a serialization job");
    }
    // The bytes were rejected or could not be queued, so they are forgotten and a retry fetches
    // the segment from its start.
    received_ = 0;
    segment_->clearProgress();
    communicator_.closeConnection();
    return JOB_RESULT_FAILED;
  }

  file_->jobStarted(threadNumber_);
  bool done = false;
  if (segment_->end == 0 || file_->workingPreferences.singleStreamActive) {
    downloadAllPendingBytesForWholeFile(done);
  } else {
    downloadAllPendingBytesForOneSegment(done);
  }
  file_->jobEnded(threadNumber_);

  // Only `done` decides here. The return values of the two loops are ignored, since they also
  // return true when a stop ended the loop early.
  if (done) {
    setState(JOB_DONE);
    return JOB_RESULT_DONE;
  }
  if (tooSlow_) {
    // Kept as far as it got; the next thread to ask takes it on a new connection.
    tooSlow_ = false;
    setState(JOB_STOPPED);
    communicator_.closeConnection();
    return JOB_RESULT_GIVE_BACK;
  }
  const int32_t current = state();
  if (current == JOB_PAUSE_REQUESTED) {
    EngineLog(10, "the download job (%d) is PAUSED", index());
    setState(JOB_STOPPED);
    communicator_.closeConnection();
    return JOB_RESULT_PAUSED;
  }
  // A requested stop is not a failure: the job is given back without looking at the last error.
  if (current == JOB_STOP_REQUESTED) {
    setState(JOB_STOPPED);
    EngineLog(30, "the download job (%d) is cancelled", index());
    communicator_.closeConnection();
    return JOB_RESULT_GIVE_BACK;
  }
  setState(JOB_STOPPED);
  // Read before the connection is closed. It only selects the final state and result here; the
  // read loops have already put their reports on the error list. A fatal type still returns
  // JOB_RESULT_FAILED, while a retry-after returns JOB_RESULT_PAUSED.
  const TransferError error = communicator_.getLastError();
  EngineLog(50, "the download job (%d) failed to execute. The job state is STOPPED_STATE ", index());
  if (RetryPolicy::isFatalErrorType(error.type)) {
    setState(ERROR_STATE);
    EngineLog(50, "the download job (%d) failed to execute. The job state is ERROR_STATE ", index());
  } else if (error.type == ERROR_HTTP_RETRY_AFTER) {
    setState(PAUSED_STATE);
    EngineLog(50, "the download job (%d) failed to execute. The job state is PAUSED_STATE ", index());
    communicator_.closeConnection();
    return JOB_RESULT_PAUSED;
  }
  communicator_.closeConnection();
  return JOB_RESULT_FAILED;
}

bool DownloadJob::downloadAllPendingBytesForOneSegment(bool& done) {
  // Asks only for the missing tail. A segment from 65536 to 131071 with 1000 bytes received
  // requests 66536 to 131071, and `remaining` below becomes 64536.
  if (!communicator_.initHttpDownload(segment_->start + received_, segment_->end)) {
    if (!cancel_) ReportCommunicatorError();
    EngineLog(10, "downloadAllPendingBytesForOneSegment: failed to init the http downloader for job(%d)",
              index());
    return false;
  }
  // Taken after the connection is set up, so a failed set-up does not occupy one of the bounded
  // buffers.
  if (!file_->acquireBuffer(*segment_, 0, [this] { return Stopping(); })) return false;
  // The wait for a buffer can be long, so the state is looked at again before the first read.
  // `done` stays false and execute decides by the state.
  if (state() == JOB_STOP_REQUESTED || state() == JOB_STOPPED) return true;
  const bool larkrun = file_->workingPreferences.larkrunDownload;
  uint64_t remaining = segment_->length - received_;
  // The slow-connection window opens after the buffer wait, so time spent waiting for the writer
  // does not count against the server.
  windowStart_ = file_->timings.now();
  windowBytes_ = 0;
  while (!Stopping() && !done) {
    if (!larkrun) std::this_thread::sleep_for(file_->timings.readPause);
    uint64_t bytes = 0;
    const int result =
        communicator_.downloadRemainingData(segment_->buffer.get() + received_, bytes, remaining);
    if (bytes > 0) {
      file_->dataArrived(threadNumber_);
      file_->bytesRead += bytes;
    }
    if (result == HTTP_READ_ERROR) {
      // A read that fails because of a terminate or a pause says nothing about the server, so it
      // is not reported.
      if (cancel_ || state() == JOB_PAUSE_REQUESTED) return false;
      EngineLog(10, "error in downloading by job (%d)", index());
      ReportCommunicatorError();
      return false;
    }
    if (result == HTTP_MORE_DATA_AVAILABLE && bytes > 0) {
      received_ += bytes;
      pending_ += bytes;
      remaining -= bytes;
      segment_->downloaded = received_;
      // received_ stays equal to handed_ + pending_. When 262144 bytes are pending they go out
      // from offset handed_, which then moves up by 262144 while pending_ returns to zero. With
      // larkrun nothing goes out before the end.
      if (!larkrun && pending_ > kHandOverThreshold) {
        if (!HandOver(handed_, pending_, false,
                      "failed to create a partial serialization job for download job(%d)")) {
          return false;
        }
        handed_ += pending_;
        pending_ = 0;
      }
    }
    // Asked even when no bytes came, so a silent connection is caught too. tooSlow_ is then set,
    // and execute returns the job to the queue with its progress kept.
    if (result == HTTP_MORE_DATA_AVAILABLE && TooSlow(bytes)) return false;
    if (result == HTTP_READ_COMPLETE) {
      received_ += bytes;
      pending_ += bytes;
      segment_->downloaded = received_;
      done = true;
      if (!ValidateSegment()) {
        done = false;
        return false;
      }
      // With larkrun the whole buffer goes out in one job from offset 0, including bytes kept from
      // a resume. Otherwise only the tail does: of 300000 bytes with 262144 already handed over,
      // the last 37856. The tail may be empty; the job is still queued because it carries the
      // final mark.
      const bool handed =
          larkrun ? HandOver(0, segment_->length, true,
                             "failed to create the last chunk serialization job for download job(%d)")
                  : HandOver(handed_, pending_, true,
                             "failed to create the last chunk serialization job for download job(%d)");
      if (!handed) {
        done = false;
        return false;
      }
      handed_ += pending_;
      pending_ = 0;
    }
  }
  return true;
}

// Sums bytes until a full window has passed, then compares without dividing. At a rate of 1000
// bytes a second and a window of 5000 ms, 5000 bytes pass (5000 * 1000 >= 1000 * 5000) and 4999 do
// not. A rate or window of 0 turns the check off.
bool DownloadJob::TooSlow(uint64_t bytes) {
  const uint64_t rate = file_->workingPreferences.slowConnectionRate;
  const std::chrono::milliseconds window(file_->workingPreferences.slowConnectionWindowMs);
  if (rate == 0 || window.count() == 0) return false;
  windowBytes_ += bytes;
  const auto now = file_->timings.now();
  if (now - windowStart_ < window) return false;
  if (windowBytes_ * 1000 >= rate * static_cast<uint64_t>(window.count())) {
    // Fast enough: a new window starts from zero, so an early burst cannot hide a later slowdown.
    windowStart_ = now;
    windowBytes_ = 0;
    return false;
  }
  EngineLog(40,
            "the connection of download job (%d) brought %llu bytes in %lld ms, less than %llu "
            "bytes a second: its range goes back to the queue",
            index(), static_cast<unsigned long long>(windowBytes_),
            static_cast<long long>(window.count()), static_cast<unsigned long long>(rate));
  TransferError error;
  error.type = ERROR_HTTP_TIMEOUT;
  error.code = 60;
  error.message = "The connection was too slow.";
  file_->addErrorReport(error);
  tooSlow_ = true;
  return true;
}

// Starts the next piece at handed_, the file position reached so far. `number` is the segment
// index and restarts at 0 on a retry, while the slot runs on: if a failed attempt used slots 0 to
// 2, the retry's piece 0 sits in slot 3. False also when a stop ends the wait for a buffer.
bool DownloadJob::NextPiece(uint64_t number, uint64_t piece) {
  DownloadSegment* next = nullptr;
  if (!file_->segmentPool.createNextSegmentInPool(nextSlot_, &next)) {
    EngineLog(10, "DownloadJob::getNewSegment : failed to create a new segment");
    return false;
  }
  ++nextSlot_;
  next->setRange(handed_, piece, number);
  // Ours from here on, buffer or not: the piece before may already be the writer's to free.
  segment_ = next;
  holdsPiece_ = true;
  return file_->acquireBuffer(*next, piece, [this] { return Stopping(); });
}

// StreamWholeFile returns from many places; this wrapper gives them one common point for returning
// a buffer the writer did not get.
bool DownloadJob::downloadAllPendingBytesForWholeFile(bool& done) {
  holdsPiece_ = false;
  const bool streamed = StreamWholeFile(done);
  // A stream that ends early starts again at byte 0 with a fresh piece: the buffer of the one
  // it was filling goes back now, or every failed attempt would keep one for good.
  if (holdsPiece_ && !done) file_->releaseBuffer(*segment_);
  holdsPiece_ = false;
  return streamed;
}

bool DownloadJob::StreamWholeFile(bool& done) {
  EngineLog(10, "Inside downloadAllPendingBytesForWholeFile API");
  // The single GET begins at byte 0, so any earlier progress has to be dropped first.
  onError();
  if (!communicator_.initWholeFileDownload()) {
    ReportCommunicatorError();
    EngineLog(10, "failed to init the http downloader for download job(%d)", index());
    return false;
  }
  file_->dataArrived(threadNumber_);
  const uint64_t piece = file_->workingPreferences.segmentSize;
  if (!NextPiece(0, piece)) return false;
  // Free space in the current piece. received_ + room stays equal to `piece`, which keeps a read
  // inside the buffer.
  uint64_t room = piece;
  auto lastData = file_->timings.now();
  const bool larkrun = file_->workingPreferences.larkrunDownload;
  bool failed = false;
  while (!Stopping() && !done && !failed) {
    if (!larkrun) std::this_thread::sleep_for(file_->timings.readPause);
    uint64_t bytes = 0;
    const int result =
        communicator_.downloadRemainingData(segment_->buffer.get() + received_, bytes, room);
    // Noted even when the read brought nothing, unlike in the ranged loop. Silence is therefore
    // judged by the stall check below, which uses its own lastData.
    file_->dataArrived(threadNumber_);
    if (bytes == 0) {
      if (result != HTTP_READ_ERROR && file_->timings.now() - lastData > file_->timings.singleStreamStall) {
        EngineLog(50, "Inside downloadAllPendingBytesForWholeFile. Single stream call timed-out.");
        TransferError error;
        error.type = ERROR_HTTP_TIMEOUT;
        error.code = 60;
        error.message =
            "Either the server is not responding or the network bandwidth is too low. Try after "
            "some time.";
        file_->addErrorReport(error);
        return false;
      }
    } else {
      lastData = file_->timings.now();
      file_->bytesRead += bytes;
    }
    if (result == HTTP_READ_ERROR) {
      if (cancel_ || state() == JOB_PAUSE_REQUESTED) return false;
      ReportCommunicatorError();
      EngineLog(10, "fatal error in downloading by job (%d)", index());
      return false;
    }
    if (result == HTTP_MORE_DATA_AVAILABLE && bytes > 0) {
      pending_ += bytes;
      received_ += bytes;
      room -= bytes;
      // A full piece goes out whole at file offset handed_. With 65536-byte pieces, piece 0 goes
      // to offset 0 and piece 1 to 65536.
      if (room == 0) {
        if (!ValidateSegment()) return false;
        // Copied now because the segment may be the writer's to free once the job is queued.
        const uint64_t number = segment_->index;
        // Counted before the writer can see it: written and uncounted first, the count could
        // touch zero and the monitor finish a file that is still arriving.
        ++file_->activeSegments;
        if (!file_->createAndAddSerializationJob(segment_, number, 0, pending_, handed_, true)) {
          // The writer did not get this piece and will not count it down, so the count is undone
          // here.
          --file_->activeSegments;
          EngineLog(50, "failed to create a partial serialization job");
          return false;
        }
        holdsPiece_ = false;
        file_->bytesHandedOver(threadNumber_, pending_);
        handed_ += pending_;
        pending_ = 0;
        // received_ indexes the new piece's buffer and restarts at zero, while handed_ is a file
        // position and keeps growing.
        received_ = 0;
        if (!NextPiece(number + 1, piece)) return false;
        room = piece;
      }
    } else if (result == HTTP_READ_COMPLETE) {
      received_ += bytes;
      pending_ += bytes;
      done = true;
      // The piece was set up with the full segment length and is cut to what arrived before
      // ValidateSegment reads it. Ten bytes from 65536 give length 10 and end 65545. A file that
      // ends exactly on a piece boundary leaves an empty last piece; its end is 0 because start -
      // 1 would wrap at start 0.
      segment_->length = pending_;
      segment_->end = pending_ == 0 ? 0 : segment_->start + pending_ - 1;
      // Counted before the hand-over, so the count stays above zero until this job has stored
      // the response headers the finish reads.
      ++file_->activeSegments;
      if (!ValidateSegment()) {
        done = false;
        failed = true;
      } else if (!file_->createAndAddSerializationJob(segment_, segment_->index, 0, pending_,
                                                      handed_, true)) {
        EngineLog(50, "failed to create the last chunk serialization job");
        done = false;
        failed = true;
      } else {
        holdsPiece_ = false;
        file_->bytesHandedOver(threadNumber_, pending_);
      }
      // A piece that never reaches the writer is never counted down by it.
      if (failed) --file_->activeSegments;
      std::string value;
      communicator_.getResponseHeaderValue("ETag", value);
      if (!value.empty()) EngineLog(10, "ETAG header found in the single stream download.");
      file_->responseHeaders["ETag"] = value;
      communicator_.getResponseHeaderValue("Content-Encoding", value);
      if (!value.empty()) EngineLog(10, "Encoding found in the single stream download response header.");
      file_->responseHeaders["Content-Encoding"] = value;
    }
  }
  // Gives up the job's own count as the last step, after the headers are stored; the writer counts
  // down the pieces. After a failure that count stays.
  if (done) --file_->activeSegments;
  return !failed;
}

}  // namespace dle
